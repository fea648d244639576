#include "Proc/StreamTemplates/StreamBaseImpl.h"

#include <stdexcept>
#include <utility>

#include <glog/logging.h>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/thread.hpp>

#include "Host/Format.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc {

using VideoStreamImpl = StreamImpl<IStreamRaw, IStreamVideo>;

VideoStreamImpl::StreamImpl(const boost::intrusive_ptr<IStreamRaw>& parentStream,
                            const bool backgroundReading)
    : m_backgroundReading(backgroundReading),
      m_codecId(Conf::IFormatCodec::CODEC_ID_NONE),
      m_parentStream(parentStream) {
    if (!m_parentStream) {
        QUILLO_THROW_LOGIC(std::invalid_argument, "parentStream is NULL.");
    }
}

VideoStreamImpl::~StreamImpl() = default;

int64_t VideoStreamImpl::GetDuration() {
    return m_parentStream->GetDuration();
}

int64_t VideoStreamImpl::GetPosition() {
    if (m_position != NO_TIME) {
        return m_position;
    }
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_backgroundReading && m_thread) {
        return PeekAtReadingThread();
    }
    if (!m_data) {
        m_data = ReadInternal();
    }
    if (m_data) {
        m_position = m_data->GetTime();
    }
    return m_position;
}

int64_t VideoStreamImpl::PeekAtReadingThread() {
    // A live reading thread owns production: reading here as well would run ReadInternal on two
    // threads at once and could put a later object in the slot ahead of the one in flight.
    std::unique_lock<std::mutex> dataLock(m_dataMutex);
    WaitForHandOver(dataLock);
    if (m_data) {
        m_position = m_data->GetTime();
    }
    return m_position;
}

boost::intrusive_ptr<IData> VideoStreamImpl::GetData() {
    return GetDataVideo();
}

boost::intrusive_ptr<IDataVideo> VideoStreamImpl::GetDataVideo() {
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    boost::intrusive_ptr<IDataVideo> result;
    if (m_backgroundReading) {
        result = CollectFromReadingThread();
    } else if (m_data) {
        result = std::move(m_data);
    } else {
        result = ReadInternal();
    }
    if (result) {
        m_position = TimeAfter(result->GetTime(), result->GetDuration());
    }
    return result;
}

void VideoStreamImpl::Seek(int64_t position, const boost::intrusive_ptr<IStream>& initiator) {
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    StopBackgroundReading();
    m_stopped = false;
    const int64_t duration = GetDuration();
    if (duration != NO_TIME && position > duration) {
        position = duration;
    }
    m_position = NO_TIME;
    m_data.reset();
    SeekInternal(position, initiator);
}

void VideoStreamImpl::Prefetch() {
    PrefetchInternal();
}

bool VideoStreamImpl::Prebuffer() {
    return true;
}

void VideoStreamImpl::Stop() {
    m_stopped = true;
    m_parentStream->Stop();
}

bool VideoStreamImpl::IsStopped() {
    return m_stopped;
}

void VideoStreamImpl::Reset() {
    StopBackgroundReading();
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_data.reset();
    m_parentStream->Reset();
}

void VideoStreamImpl::Accept(IStreamVisitor* visitor) {
    AcceptInternal(visitor);
    m_parentStream->Accept(visitor);
}

void VideoStreamImpl::StartReadingThread() {
    m_thread = std::make_unique<boost::thread>([this] { ReadingThread(); });
    const std::lock_guard<std::mutex> dataLock(m_dataMutex);
    m_slotFree.notify_all();
}

boost::intrusive_ptr<IDataVideo> VideoStreamImpl::CollectFromReadingThread() {
    if (!m_thread) {
        StartReadingThread();
    }
    std::unique_lock<std::mutex> dataLock(m_dataMutex);
    WaitForHandOver(dataLock);
    boost::intrusive_ptr<IDataVideo> result = std::move(m_data);
    // A picture made before the failure is delivered first; the failure comes with the read that
    // finds the slot empty, and with every read after it.
    if (!result && m_exception) {
        boost::rethrow_exception(m_exception);
    }
    m_slotFree.notify_all();
    return result;
}

void VideoStreamImpl::WaitForHandOver(std::unique_lock<std::mutex>& dataLock) {
    m_dataReady.wait(dataLock, [this] { return m_data || IsStopped(); });
}

void VideoStreamImpl::ReadingThread() {
    for (;;) {
        if (IsStopped() || boost::this_thread::interruption_requested()) {
            return;
        }
        boost::intrusive_ptr<IDataVideo> data;
        try {
            data = ReadInternal();
        } catch (const boost::thread_interrupted&) {
            // An interruption is the stop sequence at work, not a failure: end quietly.
            throw;
        } catch (...) {
            // The failure is stored before the stream stops: a consumer that wakes on the stopped
            // flag must find it rather than take the stop for a plain end of data.
            {
                const std::lock_guard<std::mutex> dataLock(m_dataMutex);
                m_exception = boost::current_exception();
            }
            Stop();
            LOG(ERROR) << "Background reading thread: "
                       << boost::current_exception_diagnostic_information(true);
        }
        if (!data) {
            Stop();
        }
        std::unique_lock<std::mutex> dataLock(m_dataMutex);
        for (;;) {
            if (boost::this_thread::interruption_requested()) {
                return;
            }
            if (!m_data) {
                break;
            }
            m_slotFree.wait(dataLock);
        }
        m_data = std::move(data);
        m_dataReady.notify_one();
    }
}

void VideoStreamImpl::StopBackgroundReading() {
    if (!m_backgroundReading || !m_thread) {
        return;
    }
    m_thread->interrupt();
    {
        const std::lock_guard<std::mutex> dataLock(m_dataMutex);
        m_slotFree.notify_all();
    }
    m_thread->join();
    m_thread.reset();
}

}  // namespace Quillo::Proc

// The generic base of the streams that this library hands to the host: one parent stream, the
// control operations that travel up to it, the position, the stopped flag, the stream lock, a
// one-entry hand-over slot and an optional background reading thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/exception_ptr.hpp>
#include <boost/intrusive_ptr.hpp>

#include "Host/Media.h"
#include "Host/Property.h"
#include "Host/Stream.h"
#include "Host/Video.h"

namespace boost {
class thread;
}

namespace Quillo::Proc {

// A stream that pulls from a parent of type ParentStreamType and delivers data of StreamType.
template <class ParentStreamType, class StreamType>
class StreamImpl;

// The video stream over a coded-packet parent: the one kind of stream this library produces.
//
// Two modes, chosen at construction. Synchronous: every data object is produced by ReadInternal on
// the caller's thread, under the stream lock. Background: a thread of the stream's own produces
// the next object while the consumer uses the previous one; the two meet in the slot m_data.
//
// Lock order is m_mutex before m_dataMutex. The reading thread takes only m_dataMutex, so a
// consumer or a seek holding m_mutex can interrupt and join it without deadlock. The condition
// variables are not Boost interruption points, so stopping the thread wakes it explicitly.
//
// ReadInternal runs on the reading thread, so every derived destructor must call
// StopBackgroundReading() before its own members go.
template <>
class StreamImpl<IStreamRaw, IStreamVideo> : public virtual IStreamVideo {
public:
    // Throws std::invalid_argument when parentStream is null. Starts no thread.
    StreamImpl(const boost::intrusive_ptr<IStreamRaw>& parentStream, bool backgroundReading);
    StreamImpl(const StreamImpl&) = delete;
    StreamImpl& operator=(const StreamImpl&) = delete;

    int64_t GetDuration() override;
    // The time of the next data object. When none is known yet, decodes one object (kept in the
    // slot for the next read) to learn it; NO_TIME when the stream has no data. While a reading
    // thread runs, it waits for that thread's next object instead of decoding one itself.
    int64_t GetPosition() override;
    boost::intrusive_ptr<IData> GetData() override;
    // Clamps the position to a known duration, revives a stopped stream and hands the seek to
    // SeekInternal.
    void Seek(int64_t position, const boost::intrusive_ptr<IStream>& initiator) override;
    void Prefetch() override;
    bool Prebuffer() override;
    // Sets the stopped flag (any thread may call it) and stops the parent.
    void Stop() override;
    bool IsStopped() override;
    // Drops buffered data and resets the parent; the position and the stopped flag stay.
    void Reset() override;
    // This stream's entry first, then the parent's, so visitors walk from the consumer to the source.
    void Accept(IStreamVisitor* visitor) override;

    // In background mode a failure of the reading thread is rethrown by the read that collects
    // it and by every later read; a picture that the thread made before it failed is handed out
    // first.
    boost::intrusive_ptr<IDataVideo> GetDataVideo() override;

protected:
    ~StreamImpl() override;

    virtual void AcceptInternal(IStreamVisitor* visitor) = 0;
    // The next data object, null when there is no more data.
    virtual boost::intrusive_ptr<IDataVideo> ReadInternal() = 0;
    virtual void SeekInternal(int64_t position, const boost::intrusive_ptr<IStream>& initiator) = 0;
    virtual void PrefetchInternal() = 0;

    // Interrupts, wakes and joins the reading thread; nothing happens when none was started since
    // the last stop.
    void StopBackgroundReading();

    const boost::intrusive_ptr<IStreamRaw>& GetParentStream() const { return m_parentStream; }

private:
    void ReadingThread();
    void StartReadingThread();
    boost::intrusive_ptr<IDataVideo> CollectFromReadingThread();
    // The time of the object that the running reading thread hands over next, left in the slot.
    int64_t PeekAtReadingThread();
    // Waits, holding m_dataMutex through `dataLock`, until the slot is full or the stream stopped.
    void WaitForHandOver(std::unique_lock<std::mutex>& dataLock);

    const bool m_backgroundReading;
    std::recursive_mutex m_mutex;
    std::mutex m_dataMutex;
    std::condition_variable m_slotFree;
    std::condition_variable m_dataReady;
    std::unique_ptr<boost::thread> m_thread;
    boost::exception_ptr m_exception;

protected:
    // Cache of the parent's codec identifier, CODEC_ID_NONE until one is known.
    std::string m_codecId;

private:
    // End time of the last data object handed out, or start time of the peeked one.
    int64_t m_position = NO_TIME;
    // The hand-over slot; also keeps the object that GetPosition decoded until the next read.
    boost::intrusive_ptr<IDataVideo> m_data;
    boost::intrusive_ptr<IStreamRaw> m_parentStream;
    std::atomic<bool> m_stopped{false};
};

}  // namespace Quillo::Proc

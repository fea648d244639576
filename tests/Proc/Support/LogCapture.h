// Captures glog messages for the lifetime of the object, optionally at a raised verbosity.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glog/logging.h>

namespace Tessellix::Test {

class LogCapture final : public google::LogSink {
public:
    struct Entry {
        google::LogSeverity severity;
        // The message text; glog drops one line end at its end.
        std::string text;
    };

    explicit LogCapture(int verbosity = FLAGS_v) : m_savedVerbosity(FLAGS_v) {
        FLAGS_v = verbosity;
        google::AddLogSink(this);
    }
    ~LogCapture() override {
        google::RemoveLogSink(this);
        FLAGS_v = m_savedVerbosity;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    using google::LogSink::send;
    void send(google::LogSeverity severity, const char* /*fullFilename*/, const char* /*baseFilename*/,
              int /*line*/, const google::LogMessageTime& /*time*/, const char* message,
              std::size_t messageLength) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({severity, std::string(message, messageLength)});
    }

    std::vector<Entry> Entries() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // The texts of the messages at `severity`, in order.
    std::vector<std::string> Texts(google::LogSeverity severity = google::GLOG_INFO) const {
        std::vector<std::string> texts;
        for (const Entry& entry : Entries()) {
            if (entry.severity == severity) {
                texts.push_back(entry.text);
            }
        }
        return texts;
    }

private:
    int m_savedVerbosity;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace Tessellix::Test

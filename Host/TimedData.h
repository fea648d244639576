// The time and duration that every data object implementation keeps.
#pragma once

#include <cstdint>

#include "Host/Media.h"

namespace Quillo::Proc {

// Implements IData's time operations for an implementation of `Interface` (IDataPacket,
// IDataVideo).
template <class Interface>
class TimedData : public Interface {
public:
    int64_t GetDuration() const override { return m_duration; }
    void SetDuration(int64_t duration) override { m_duration = duration; }
    int64_t GetTime() const override { return m_time; }
    void SetTime(int64_t time) override { m_time = time; }

protected:
    TimedData(int64_t time, int64_t duration) : m_time(time), m_duration(duration) {}
    ~TimedData() override = default;

private:
    int64_t m_time;
    int64_t m_duration;
};

}  // namespace Quillo::Proc

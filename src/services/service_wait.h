#pragma once

#include <QElapsedTimer>

#include <algorithm>

namespace korva {

// The most start-up waits on the vendor web service, all its requests together,
// whatever the service does.
constexpr qint64 STARTUP_SERVICE_WAIT_MS = 2500;

// An allowance of waiting time shared by several requests in a row: each gets
// its own time-out, cut to what the ones before it have left over.
class ServiceWaitBudget {
public:
    explicit ServiceWaitBudget(qint64 total_ms = STARTUP_SERVICE_WAIT_MS) : left_ms_(total_ms) {}

    // The time-out for the next request, begun now: at most `own_seconds`.
    double start_request(double own_seconds)
    {
        clock_.start();
        return std::min(own_seconds, static_cast<double>(left_ms_) / 1000.0);
    }
    // The request begun last has ended; its time is used up.
    void end_request()
    {
        if (clock_.isValid())
            left_ms_ = std::max<qint64>(0, left_ms_ - clock_.elapsed());
        clock_.invalidate();
    }

private:
    qint64 left_ms_;
    QElapsedTimer clock_;
};

}  // namespace korva

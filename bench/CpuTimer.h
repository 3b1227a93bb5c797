#pragma once

#include <ctime>

// Processor time of this process, user and system: the figures stay comparable
// when other work shares the machine, and the peers are measured the same way.
class CpuTimer
{
public:
    void start() { m_start = now(); }
    double seconds() const { return now() - m_start; }

private:
    static double now()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    double m_start = 0;
};

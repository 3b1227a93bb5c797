// The cost of running a compiled template in a process of its own, beside the
// same template loaded into this process. Prints
//   template-call IN_PROCESS_US HOST_US     (one empty call: GetColumnCount)
//   4mb-page IN_PROCESS_MS HOST_MS          (one ExtractData answering 4 MB)
// Usage: glw_isolate_bench CALL_TEMPLATE HUGE_TEMPLATE
#include "core/templates/IPlugins.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A document that answers every script with one short record, as a page would.
struct SmallDocument : IHTMLDocument2
{
    uint32_t refs = 1;
    static GLW_Result GLW_CALL queryInterface(IHTMLDocument2 *, const GLW_Guid *, void **object)
    {
        *object = nullptr;
        return GLW_E_NOINTERFACE;
    }
    static uint32_t GLW_CALL addRef(IHTMLDocument2 *d) { return ++static_cast<SmallDocument *>(d)->refs; }
    static uint32_t GLW_CALL release(IHTMLDocument2 *d) { return --static_cast<SmallDocument *>(d)->refs; }
    static GLW_Text GLW_CALL text(IHTMLDocument2 *) { return u""; }
    static GLW_Text GLW_CALL runScript(IHTMLDocument2 *, GLW_Text) { return u"Name\u00a4Street\u00a4Phone"; }
    static const IHTMLDocument2Vtbl *table()
    {
        static const IHTMLDocument2Vtbl t = {&queryInterface, &addRef, &release, &text, &text, &text, &text,
                                             &runScript};
        return &t;
    }
    SmallDocument() : IHTMLDocument2{table()} {}
};

std::unique_ptr<TPlugin> load(const QString &path, bool inProcess)
{
    if (inProcess)
        qputenv("GLEANWELL_TEMPLATE_IN_PROCESS", "1");
    else
        qunsetenv("GLEANWELL_TEMPLATE_IN_PROCESS");
    return std::make_unique<TPlugin>(path);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per empty call, best of a few rounds.
double callMicroseconds(TPlugin &plugin)
{
    constexpr int kCalls = 5000;
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kCalls; ++i)
            plugin.GetColumnCount();
        best = std::min(best, clock.nsecsElapsed() / 1000.0 / kCalls);
    }
    return best;
}

// Milliseconds of one ExtractData answering 4 MB, median of a few.
double hugeMilliseconds(TPlugin &plugin)
{
    SmallDocument doc;
    std::vector<double> times;
    for (int round = 0; round < 15; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QString records = plugin.ExtractData(&doc);
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (records.size() < (4 << 20))
            std::fprintf(stderr, "4mb-page: only %lld characters came back\n", static_cast<long long>(records.size()));
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: glw_isolate_bench CALL_TEMPLATE HUGE_TEMPLATE\n");
        return 2;
    }
    const QString call = QString::fromLocal8Bit(argv[1]), huge = QString::fromLocal8Bit(argv[2]);
    const double callIn = callMicroseconds(*load(call, true));
    const double callHost = callMicroseconds(*load(call, false));
    std::printf("template-call %.3f %.3f\n", callIn, callHost);
    qputenv("HX_HUGE", "4");
    // The template's own process first: the fixture's log file, made by the
    // first process that loads the fixture, goes with the module when it is
    // unloaded from this one.
    const double hugeHost = hugeMilliseconds(*load(huge, false));
    const double hugeIn = hugeMilliseconds(*load(huge, true));
    std::printf("4mb-page %.3f %.3f\n", hugeIn, hugeHost);
    return 0;
}

// Reading the user-defaults file at start: our property-list reader against
// pugixml on the same bytes, at 1, 4 and 16 MB of entity-dense text (the reply
// texts the caches keep, where every "<", ">" and "&" is written as an
// entity). Reading must grow with the size, not its square: the summary gives
// the time for 16 times the size against the target of at most 20 times.
// libplist's own reader is timed at the two smaller sizes for comparison.
#include "platform/foundation/PropertyList.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kMB = 1024 * 1024;

// A defaults file of about the given size.
const QByteArray &defaultsFile(int megabytes)
{
    static std::map<int, QByteArray> files;
    auto it = files.find(megabytes);
    if (it != files.end())
        return it->second;
    const QString line = QStringLiteral(
        "\t<photo id=\"%1\" owner=\"12037949754@N01\" secret=\"a1b2c3d4e5\" server=\"65535\" farm=\"66\" "
        "title=\"Tom &amp; Jerry &lt;3 &quot;at home&quot;\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" "
        "description=\"&lt;a href=&quot;https://example.com/?a=1&amp;b=2&quot;&gt;link&lt;/a&gt;\" />\n");
    // One recent-photos reply of that size, as the cache of recent photos keeps it.
    const auto file = [&](int lines) {
        QString reply = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photos page=\"1\">\n");
        for (int i = 0; i < lines; ++i)
            reply += line.arg(i % 1000000);
        reply += QStringLiteral("</photos>\n</rsp>\n");
        const QVariantMap settings{
            {QStringLiteral("authKey"), QStringLiteral("72157600000000000-0123456789abcdef")},
            {QStringLiteral("ournsid"), QStringLiteral("12037949754@N01")},
            {QStringLiteral("mostRecentResponse"),
             QVariantMap{{QStringLiteral("timeOfCache"), 787000000.5}, {QStringLiteral("mostRecentResponse"), reply}}},
        };
        return *platform::plist::toXml(QVariantMap{{QStringLiteral("flickrSettings"), settings}});
    };
    const qsizetype perLine = file(2).size() - file(1).size();
    const qsizetype target = qsizetype(megabytes) * kMB;
    return files.emplace(megabytes, file(int((target - file(0).size()) / perLine))).first->second;
}

void BM_ReadDefaults(benchmark::State &state)
{
    const QByteArray &xml = defaultsFile(int(state.range(0)));
    for (auto _ : state) {
        auto value = platform::plist::fromXml(xml);
        if (!value)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}
BENCHMARK(BM_ReadDefaults)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// pugixml parses the same bytes in place (entities decoded) and the values are
// walked once, as a reader that builds values would.
void BM_PugixmlParse(benchmark::State &state)
{
    const QByteArray &xml = defaultsFile(int(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.constData(), size_t(xml.size())))
            state.SkipWithError("not parsed");
        size_t total = 0;
        for (pugi::xml_node n = doc.first_child(); n;) {
            total += std::strlen(n.value());
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n && !n.next_sibling())
                n = n.parent();
            if (n)
                n = n.next_sibling();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}
BENCHMARK(BM_PugixmlParse)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_LibplistReader(benchmark::State &state)
{
    const QByteArray &xml = defaultsFile(int(state.range(0)));
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
        if (!root)
            state.SkipWithError("not read");
        plist_free(root);
    }
}
BENCHMARK(BM_LibplistReader)->Arg(1)->Arg(4)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration)
                continue;
            const double t = run.real_accumulated_time / double(run.iterations);
            auto [it, added] = seconds.emplace(run.run_name.function_name + "/" + run.run_name.args, t);
            if (!added)
                it->second = std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Three repetitions unless asked otherwise; the summary takes the best.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "repetitions"); }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const auto time = [&](const char *name, int mb) {
        const auto it = collector.seconds.find(std::string(name) + "/" + std::to_string(mb));
        return it == collector.seconds.end() ? 0.0 : it->second;
    };
    std::printf("\nSummary, best of the repetitions (defaults files of entity-dense reply text)\n");
    for (int mb : {1, 4, 16})
        std::printf("  %2d MB (%9lld bytes): our reader %9.2f ms, pugixml %8.2f ms (%.2f times), libplist %s\n", mb,
                    (long long)defaultsFile(mb).size(), time("BM_ReadDefaults", mb) * 1e3, time("BM_PugixmlParse", mb) * 1e3,
                    time("BM_PugixmlParse", mb) > 0 ? time("BM_ReadDefaults", mb) / time("BM_PugixmlParse", mb) : 0.0,
                    time("BM_LibplistReader", mb) > 0 ? (std::to_string(time("BM_LibplistReader", mb) * 1e3) + " ms").c_str() : "-");
    const double small = time("BM_ReadDefaults", 1);
    const double large = time("BM_ReadDefaults", 16);
    const double pSmall = time("BM_PugixmlParse", 1);
    const double pLarge = time("BM_PugixmlParse", 16);
    if (small > 0 && large > 0)
        std::printf("  %.2f times the size: our reader %.2f times the time (target at most 20 for 16 times), pugixml %.2f times\n",
                    double(defaultsFile(16).size()) / double(defaultsFile(1).size()), large / small,
                    pSmall > 0 ? pLarge / pSmall : 0.0);
    return 0;
}

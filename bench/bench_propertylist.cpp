// Reading the user-defaults file at start: our property-list reader against
// pugixml on the same bytes, at 1 and 16 MB of entity-dense text (the reply
// texts the caches keep, where every "<", ">" and "&" is written as an
// entity). The readers alternate within one loop: ours and pugixml at 1 MB,
// then both at 16 MB; each repetition gives its ratios by this thread's
// processor time (both run here; the machine's load disturbs it less than
// the wall clock). Targets: our reader at most 2 times pugixml at each size,
// and its growth from 1 to 16 MB at most 1.25 times pugixml's growth over the
// same sizes (reading must grow with the size, not its square). libplist's
// own reader is timed once at 1 MB for comparison.
#include "bench/BenchVerdict.h"
#include "platform/foundation/PropertyList.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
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

// pugixml parses the bytes in place (entities decoded) and the values are
// walked once, as a reader that builds values would; the characters walked.
size_t pugixmlParseAndWalk(const QByteArray &xml)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), size_t(xml.size())))
        return 0;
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
    return total;
}

// This thread's processor time.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Our reader and pugixml alternated at both sizes; each repetition's times
// and ratios are its counters.
void BM_ReaderVersusPugixml(benchmark::State &state)
{
    const int sizes[2] = {1, 16};
    double ours[2] = {}, pugi[2] = {};
    bool read = true;
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const QByteArray &xml = defaultsFile(sizes[i]);
            double t0 = threadSeconds();
            const auto value = platform::plist::fromXml(xml);
            ours[i] += threadSeconds() - t0;
            read = read && value && value->typeId() == QMetaType::QVariantMap;
            t0 = threadSeconds();
            const size_t walked = pugixmlParseAndWalk(xml);
            pugi[i] += threadSeconds() - t0;
            read = read && walked > 0;
        }
    }
    const double n = double(state.iterations());
    state.counters["read"] = read ? 1 : 0;
    state.counters["ours_1MB_ms"] = ours[0] * 1e3 / n;
    state.counters["pugixml_1MB_ms"] = pugi[0] * 1e3 / n;
    state.counters["ours_16MB_ms"] = ours[1] * 1e3 / n;
    state.counters["pugixml_16MB_ms"] = pugi[1] * 1e3 / n;
    state.counters["ratio 1MB"] = ours[0] / pugi[0];
    state.counters["ratio 16MB"] = ours[1] / pugi[1];
    state.counters["growth"] = ours[1] / ours[0];
    state.counters["pugixml growth"] = pugi[1] / pugi[0];
    state.counters["growth ratio"] = (ours[1] / ours[0]) / (pugi[1] / pugi[0]);
}
// Several alternations in each repetition: one pass at 16 MB alone takes longer
// than a minimum time would ask, so the count is fixed.
BENCHMARK(BM_ReaderVersusPugixml)->Unit(benchmark::kMillisecond)->Iterations(5);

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
BENCHMARK(BM_LibplistReader)->Arg(1)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// Keeps every counter of every repetition, and libplist's time.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> counters;
    std::vector<double> libplistSeconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration)
                continue;
            if (run.run_name.function_name == "BM_LibplistReader")
                libplistSeconds.push_back(run.real_accumulated_time / double(run.iterations));
            for (const auto &[name, counter] : run.counters)
                counters[name].push_back(counter.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Seven repetitions unless asked otherwise; the summary takes medians.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=7";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "repetitions"); }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const auto of = [&](const char *name) {
        const auto it = collector.counters.find(name);
        return it == collector.counters.end() ? std::vector<double>() : it->second;
    };
    bench::Verdict verdict;
    std::printf("\nSummary (defaults files of entity-dense reply text, %lld and %lld bytes; ratios of each "
                "interleaved repetition, by processor time)\n",
                (long long)defaultsFile(1).size(), (long long)defaultsFile(16).size());
    const auto read = of("read");
    verdict.didWork("both files read whole by both readers, every repetition",
                    !read.empty() && std::all_of(read.begin(), read.end(), [](double r) { return r > 0; }));
    verdict.atMost("our reader / pugixml at 1 MB", of("ratio 1MB"), 2);
    verdict.atMost("our reader / pugixml at 16 MB", of("ratio 16MB"), 2);
    verdict.atMost("our growth 1 -> 16 MB / pugixml's growth", of("growth ratio"), 1.25);
    verdict.show("our growth 1 -> 16 MB", of("growth"));
    verdict.show("pugixml's growth 1 -> 16 MB", of("pugixml growth"));
    verdict.show("our reader at 1 MB, ms", of("ours_1MB_ms"));
    verdict.show("pugixml at 1 MB, ms", of("pugixml_1MB_ms"));
    verdict.show("our reader at 16 MB, ms", of("ours_16MB_ms"));
    verdict.show("pugixml at 16 MB, ms", of("pugixml_16MB_ms"));
    std::vector<double> libplist;
    for (double s : collector.libplistSeconds)
        libplist.push_back(s * 1e3);
    verdict.show("libplist's reader at 1 MB, ms (wall, once)", libplist);
    return verdict.finish();
}

// The photo-list parser against pugixml on the same reply, the memory the
// parsed records hold, and how page cutting and cache patching grow with the
// number of photos.
//
// The reply is the fake service's flickr.photos.getRecent page of 500 photos
// with every extra, as the UTF-8 bytes it arrives in. The client's side is
// what the program does with it: the text made from the bytes (the client
// reads replies as text), the records parsed from it, and one pass of the
// reads the grid and the browser make of each record when the page is shown
// (identity, title, owner, the fitting picture's cache path, media, the texts
// the filter searches, location, the size list's addresses, the original's
// path and the large size). pugixml's side reads the same bytes and walks
// every photo element's attributes and description. The two alternate within
// one loop (so that a machine whose load drifts slows both alike); the ratio
// of each repetition is judged by this thread's processor time (both run
// here, on one thread; a busy machine disturbs it far less than the wall
// clock, which is shown beside it). Target: at most 3 times pugixml.
//
// Growth: 10 times the photos arrive as the service sends them, in pages of
// 500 (the largest page it gives). Cutting them into the cache's pages of 100,
// removing a photo halfway down the cached list and adding one may take at
// most 12 times the time they take for one page of 500. A run that cut no
// pages, rebuilt nothing on removal or changed nothing on adding fails.
//
// The records of one page, once the grid and the browser have read them, may
// hold at most twice the reply's bytes.
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kPhotos = 500;
constexpr int kPerServicePage = 500; // the most photos the service sends in one page
constexpr int kSmall = 500;          // N for the growth figures
constexpr int kLarge = 5000;         // 10 N
const std::string kBase = "http://127.0.0.1:8080";

GRVflickr *gClient = nullptr;

std::shared_ptr<fakeflickr::PhotoLibrary> library()
{
    static const auto lib = [] {
        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = 6000; // more than 10 N public photos
        return fakeflickr::PhotoLibrary::generate(options);
    }();
    return lib;
}

// The service's replies holding the first `count` photos of the list: pages
// of 500, as the service sends them (it never sends more in one page).
const std::vector<QString> &servicePages(int count)
{
    static std::map<int, std::vector<QString>> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    std::vector<QString> pages;
    for (int page = 1; (page - 1) * kPerServicePage < count; ++page)
        pages.push_back(QString::fromUtf8(fakeflickr::rspOk(library()->recentPhotos(page, kPerServicePage, kBase))));
    return made.emplace(count, std::move(pages)).first->second;
}

const std::string &replyBytes()
{
    static const std::string bytes = fakeflickr::rspOk(library()->recentPhotos(1, kPhotos, kBase));
    return bytes;
}

const QString &replyText()
{
    static const QString text = QString::fromUtf8(replyBytes());
    return text;
}

// The list's pages of 100 as the list reads cache them, with its keys.
struct CachedList {
    QMap<QString, QString> cache;
    std::shared_ptr<GRVflickrPhoto> middle; // a photo halfway down the list
    std::shared_ptr<GRVflickrPhoto> added;  // one that is not on it
};

// Every page of 100 cut from the service's pages of the first `count` photos.
QMap<QString, QString> cutPages(int count)
{
    QMap<QString, QString> cut;
    for (const QString &reply : servicePages(count)) {
        const auto pages = gClient->splitUpPagesOfResponse(reply, QStringLiteral("100"), false);
        for (auto p = pages.cbegin(); p != pages.cend(); ++p)
            cut.insert(p.key(), p.value());
    }
    return cut;
}

std::shared_ptr<GRVflickrPhoto> photoAt(int index)
{
    const auto &pages = servicePages(index + 1);
    const QVariantList parsed = gClient->parsePhotoQuery(pages.back());
    const QVariant record = parsed.value(index % kPerServicePage);
    return record.value<std::shared_ptr<GRVflickrPhoto>>();
}

const CachedList &cachedList(int count)
{
    static std::map<int, CachedList> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    CachedList list;
    const QMap<QString, QString> pages = cutPages(count);
    for (auto p = pages.cbegin(); p != pages.cend(); ++p)
        list.cache.insert(QStringLiteral("\"\" \"100\" \"%1\"").arg(p.key()), p.value());
    list.middle = photoAt(count / 2);
    list.added = photoAt(count); // the first photo past the list
    return made.emplace(count, std::move(list)).first->second;
}

GRVListDescriptor favourites(int count)
{
    return {QString(), QStringLiteral("100"), QString::number(count - 1), false,
            QStringLiteral("<photos page=\"grvglimmora1\" pages=\"grvglimmora2\" perpage=\"grvglimmora3\" "
                           "total=\"grvglimmora4\">")};
}

// ---- the benchmarks ---------------------------------------------------------

// The client's parse from the reply's bytes: the text made from them, then
// the records.
QVariantList parseFromBytes(const std::string &bytes)
{
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return gClient->parsePhotoQuery(text);
}

// One pass of the reads the grid and the browser make of each record of a
// page being shown: the grid item's identifier, title and subtitle and its
// picture (the fitting size's cache path, chosen by media and the sizes
// offered; a video's movie path), the filter's texts and the location mark,
// the owner's identifier, the addresses a picture load reads from the size
// list, the original's path and the large size the viewer fits to the screen.
size_t readPass(const QVariantList &records)
{
    using Size = GRVflickrPhoto::Size;
    size_t sum = 0;
    for (const QVariant &value : records) {
        const auto photo = value.value<std::shared_ptr<GRVflickrPhoto>>();
        if (!photo)
            continue;
        sum += size_t(photo->photoID().size() + photo->title().size() + photo->owner().size());
        if (const auto size = GenerallyAccessible::fittingSizeOfPhoto(photo))
            sum += size_t(photo->cachePath(*size).size());
        if (photo->media() == QLatin1String("video"))
            sum += size_t(photo->moviePath().size());
        sum += size_t(photo->picDescription().size() + photo->tags().size());
        sum += size_t(photo->latitude().size() + photo->longitude().size() + photo->ownerID().size());
        const QList<GRVSizeEntry> sizes = photo->imageURLs(); // as a picture load takes it
        for (const GRVSizeEntry &entry : sizes)
            sum += size_t(entry.url.size());
        sum += size_t(photo->cachePath(Size::Original).size());
        sum += size_t(photo->pixelSize(Size::Large).width());
    }
    return sum;
}

// pugixml parses the same reply (as the UTF-8 bytes it arrives in) and walks
// every photo element: each attribute's name and value and the description.
size_t pugixmlParseAndWalk(const std::string &bytes)
{
    pugi::xml_document doc;
    doc.load_buffer(bytes.data(), bytes.size());
    size_t sum = 0;
    const pugi::xml_node photos = doc.child("rsp").child("photos");
    for (const pugi::xml_attribute a : photos.attributes())
        sum += std::strlen(a.value());
    for (const pugi::xml_node photo : photos.children("photo")) {
        for (const pugi::xml_attribute a : photo.attributes())
            sum += std::strlen(a.name()) + std::strlen(a.value());
        sum += std::strlen(photo.child("description").child_value());
    }
    return sum;
}

// This thread's processor time: unlike the wall clock, it leaves out the time
// other processes take from it on a busy machine.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times one step by processor time and wall clock into the two sums.
template<class Step>
void timed(double &cpu, double &wall, Step &&step)
{
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = threadSeconds();
    step();
    cpu += threadSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
}

// The client (parse, then one pass of reads over the new records) and pugixml
// alternated within one loop; each repetition's ratios are its counters.
void BM_ParseAndReadVersusPugixml(benchmark::State &state)
{
    const std::string &bytes = replyBytes();
    double parseCpu = 0, readCpu = 0, pugiCpu = 0, clientWall = 0, pugiWall = 0;
    size_t records = 0, read = 0, walked = 0;
    for (auto _ : state) {
        QVariantList result;
        timed(parseCpu, clientWall, [&] { result = parseFromBytes(bytes); });
        timed(readCpu, clientWall, [&] { read += readPass(result); });
        records += size_t(result.size());
        timed(pugiCpu, pugiWall, [&] { walked += pugixmlParseAndWalk(bytes); });
    }
    benchmark::DoNotOptimize(read);
    benchmark::DoNotOptimize(walked);
    const double n = double(state.iterations());
    state.counters["records"] = double(records) / n;
    state.counters["read"] = read > 0 && walked > 0 ? 1 : 0;
    state.counters["client_ms"] = (parseCpu + readCpu) * 1e3 / n;
    state.counters["pugixml_ms"] = pugiCpu * 1e3 / n;
    state.counters["ratio"] = (parseCpu + readCpu) / pugiCpu;
    state.counters["parse ratio"] = parseCpu / pugiCpu;
    state.counters["reads ratio"] = readCpu / pugiCpu;
    state.counters["wall ratio"] = clientWall / pugiWall;
}

// An operation on the cache at N and at 10 N photos, alternated within one
// loop; the ratio of the two processor times is the repetition's counter,
// `work` (made by the operation's result) whether each did its work.
template<class Op>
void growth(benchmark::State &state, Op &&op)
{
    double cpu[2] = {}, wall[2] = {};
    bool worked = true;
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which)
            timed(cpu[which], wall[which], [&] { worked = op(which == 0 ? kSmall : kLarge) && worked; });
    }
    const double n = double(state.iterations());
    state.counters["N_ms"] = cpu[0] * 1e3 / n;
    state.counters["10N_ms"] = cpu[1] * 1e3 / n;
    state.counters["ratio"] = cpu[1] / cpu[0];
    state.counters["work"] = worked ? 1 : 0;
}

// Cutting the service's pages of 500 into the cache's pages of 100, one reply
// after the other as they arrive; each reply's pages are let go before the
// next (the cache's storage, whose memory the system hands out anew for a
// growing heap, is not what is measured).
void BM_CutPagesGrowth(benchmark::State &state)
{
    growth(state, [](int count) {
        qsizetype cut = 0;
        for (const QString &reply : servicePages(count))
            cut += gClient->splitUpPagesOfResponse(reply, QStringLiteral("100"), false).size();
        return cut == count / 100;
    });
}

// Removing the photo halfway down the cached list: the pages from its own
// on are rebuilt.
void BM_RemoveFromCachedPagesGrowth(benchmark::State &state)
{
    growth(state, [](int count) {
        const CachedList &list = cachedList(count);
        const auto pages = gClient->updatedCacheByRemovingItem(list.middle, list.cache, {favourites(count)});
        return pages && !pages->isEmpty();
    });
}

// Adding a photo at the head of the cached list.
void BM_AddToCachedPagesGrowth(benchmark::State &state)
{
    growth(state, [](int count) {
        const CachedList &list = cachedList(count);
        const auto pages = gClient->updatedCacheByAddingPhoto(list.added, list.cache, QStringLiteral("\"\""));
        return !pages.isEmpty() && pages != list.cache;
    });
}

BENCHMARK(BM_ParseAndReadVersusPugixml)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CutPagesGrowth)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_RemoveFromCachedPagesGrowth)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_AddToCachedPagesGrowth)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// Keeps every counter of every repetition, by benchmark.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;
    std::vector<double> of(const std::string &benchmark, const std::string &counter) const
    {
        const auto b = counters.find(benchmark);
        if (b == counters.end())
            return {};
        const auto c = b->second.find(counter);
        return c == b->second.end() ? std::vector<double>() : c->second;
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration)
                continue;
            for (const auto &[name, counter] : run.counters)
                counters[run.run_name.function_name][name].push_back(counter.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Bytes in use on the heap.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap the parsed records of the reply keep once the page is shown:
// measured around one parse and one pass of the grid's and the browser's
// reads, whose records stay alive (the text they are parsed from is made
// before).
size_t recordMemory()
{
    readPass(gClient->parsePhotoQuery(replyText())); // first use of lazily made tables
    const QString &text = replyText();
    malloc_trim(0);
    const size_t before = heapInUse();
    QVariantList result = gClient->parsePhotoQuery(text);
    benchmark::DoNotOptimize(readPass(result));
    const size_t after = heapInUse();
    benchmark::DoNotOptimize(result);
    return after > before ? after - before : 0;
}

// Whether every value is positive (and there is one).
bool allPositive(const std::vector<double> &values)
{
    return !values.empty() && std::all_of(values.begin(), values.end(), [](double v) { return v > 0; });
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    QCoreApplication app(argc, argv);
    service::setBaseURL(QString::fromStdString(kBase));
    service::registerServiceDefaults(platform::UserDefaults::standard());
    auto client = GRVflickr::initWithAPIKey(QStringLiteral("benchkey"), QStringLiteral("benchsecret"), nullptr, false);
    gClient = client.get();

    // The inputs are made before anything is timed.
    for (const int n : {kSmall, kLarge})
        cachedList(n);
    replyText();

    // Seven repetitions unless asked otherwise; the summary takes medians.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=7";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "repetitions"); }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    bench::Verdict verdict;
    std::printf("\nSummary (%d photos, reply %zu bytes of UTF-8; ratios of each interleaved repetition)\n", kPhotos,
                replyBytes().size());
    const std::string parse = "BM_ParseAndReadVersusPugixml";
    const auto records = collector.of(parse, "records");
    verdict.didWork("the reply parsed into its records and read",
                    !records.empty() && std::all_of(records.begin(), records.end(), [](double r) { return r >= kPhotos; })
                        && allPositive(collector.of(parse, "read")));
    verdict.atMost("parse + one pass of reads / pugixml parse and walk (cpu)", collector.of(parse, "ratio"), 3);
    verdict.show("  of it the parse / pugixml (cpu)", collector.of(parse, "parse ratio"));
    verdict.show("  of it the reads / pugixml (cpu)", collector.of(parse, "reads ratio"));
    verdict.show("parse + reads / pugixml by the wall clock", collector.of(parse, "wall ratio"));
    verdict.show("parse + reads, ms (cpu)", collector.of(parse, "client_ms"));
    verdict.show("pugixml parse and walk, ms (cpu)", collector.of(parse, "pugixml_ms"));

    const struct {
        const char *name, *what;
    } growths[] = {
        {"BM_CutPagesGrowth", "cutting pages of 500 into pages of 100"},
        {"BM_RemoveFromCachedPagesGrowth", "removing a photo from the cached pages"},
        {"BM_AddToCachedPagesGrowth", "adding a photo to the cached pages"},
    };
    for (const auto &g : growths) {
        const auto work = collector.of(g.name, "work");
        verdict.didWork(std::string(g.what) + " (at both sizes, every repetition)",
                        !work.empty() && std::all_of(work.begin(), work.end(), [](double w) { return w > 0; }));
        verdict.atMost(std::string(g.what) + ": 10 N / N", collector.of(g.name, "ratio"), 12);
        verdict.show(std::string("  ms at N = ") + std::to_string(kSmall), collector.of(g.name, "N_ms"));
        verdict.show(std::string("  ms at 10 N = ") + std::to_string(kLarge), collector.of(g.name, "10N_ms"));
    }

    const size_t held = recordMemory();
    verdict.didWork("records made for the memory figure", held > 0);
    verdict.atMost("bytes the records hold after one pass of reads / the reply's bytes",
                   {double(held) / double(replyBytes().size())}, 2, 1);
    client.reset();
    return verdict.finish();
}

// The photo-list parser against pugixml on the same reply, the memory the
// parsed records hold, and how page cutting and cache patching grow with the
// number of photos.
//
// The reply is the fake service's flickr.photos.getRecent page of 500 photos
// with every extra, as the UTF-8 bytes it arrives in. Both parsers start from
// those bytes: the client's parse includes making its text from them (the
// client reads replies as text), as pugixml's includes reading them.
//
// The summary at the end gives the figures against their targets: parsing at
// most 3 times pugixml's parse-and-walk, the records holding at most twice the
// reply's bytes as received, and 10 times the photos costing cutting and
// patching at most 12 times the time. The parse ratio comes from one loop that
// alternates the two parsers (so that a machine whose load drifts slows both
// alike), repeated: minimum, median and maximum over the repetitions, by the
// wall clock and by processor time (which a busy machine disturbs far less).
// The other times are processor times, medians over the repetitions.
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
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

namespace {

constexpr int kPhotos = 500;
constexpr int kSmall = 500;  // N for the growth figures
constexpr int kLarge = 5000; // 10 N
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

// A photo-list reply of `count` photos in one page, in the service's shape:
// the fake's own pages of 500, their photo lines joined under one header.
std::string listReply(int count)
{
    std::string lines;
    for (int page = 1; count > 0; ++page) {
        const std::string inner = library()->recentPhotos(page, 500, kBase);
        size_t at = inner.find('\n') + 1; // after the header
        for (int n = 0; n < 500 && count > 0; ++n, --count) {
            const size_t end = inner.find('\n', at);
            if (inner.compare(at, 7, "\t<photo") != 0)
                break;
            lines.append(inner, at, end + 1 - at);
            at = end + 1;
        }
    }
    const int total = int(std::count(lines.begin(), lines.end(), '\n'));
    return fakeflickr::rspOk("<photos page=\"1\" pages=\"1\" perpage=\"" + std::to_string(total) + "\" total=\"" +
                             std::to_string(total) + "\">\n" + lines + "</photos>\n");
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

const CachedList &cachedList(int count)
{
    static std::map<int, CachedList> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    CachedList list;
    const QString reply = QString::fromUtf8(listReply(count));
    const auto pages = gClient->splitUpPagesOfResponse(reply, QStringLiteral("100"), false);
    for (auto p = pages.cbegin(); p != pages.cend(); ++p)
        list.cache.insert(QStringLiteral("\"\" \"100\" \"%1\"").arg(p.key()), p.value());
    const QVariantList parsed = gClient->parsePhotoQuery(reply);
    list.middle = parsed.at(count / 2).value<std::shared_ptr<GRVflickrPhoto>>();
    const QVariantList other = gClient->parsePhotoQuery(QString::fromUtf8(listReply(count + 1)));
    list.added = other.at(count).value<std::shared_ptr<GRVflickrPhoto>>();
    return made.emplace(count, std::move(list)).first->second;
}

const QString &bigReply(int count)
{
    static std::map<int, QString> made;
    auto it = made.find(count);
    if (it == made.end())
        it = made.emplace(count, QString::fromUtf8(listReply(count))).first;
    return it->second;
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

void BM_ParsePhotoQuery(benchmark::State &state)
{
    const std::string &bytes = replyBytes();
    for (auto _ : state) {
        QVariantList result = parseFromBytes(bytes);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(replyBytes().size()));
    state.counters["photos"] = kPhotos;
}

// The floor under the parser: the same 500 records made and filled with the
// same values, already cut out as strings, the way the parser makes them (the
// size lists and element texts built anew), without reading any text.
void BM_RecordsFromValues(benchmark::State &state)
{
    std::vector<GRVflickrPhoto::Fields> all;
    QStringList elements;
    for (const QVariant &v : gClient->parsePhotoQuery(replyText())) {
        const auto p = v.value<std::shared_ptr<GRVflickrPhoto>>();
        if (!p)
            continue;
        GRVflickrPhoto::Fields x;
        x.photoID = p->photoID();
        x.owner = p->owner();
        x.secret = p->secret();
        x.server = p->server();
        x.farm = p->farm();
        x.title = p->title();
        x.website = p->photowebsite().toString();
        x.isPublic = p->isPublic();
        x.isFriend = p->isFriend();
        x.isFamily = p->isFamily();
        x.canBeDownloaded = p->canBeDownloaded();
        x.isOwnedByUser = p->isOwnedByUser();
        x.hasLoadedMoreInfo = p->hasLoadedMoreInfo();
        x.ownerID = p->ownerID();
        x.latitude = p->latitude();
        x.longitude = p->longitude();
        x.media = p->media();
        x.description = p->picDescription();
        x.dateTaken = p->dateTaken();
        x.datePosted = p->datePosted();
        x.views = p->views();
        x.license = p->license();
        x.tags = p->tags();
        x.imageURLs = p->imageURLs();
        all.push_back(std::move(x));
        elements.append(p->stringRepresentation());
    }
    for (auto _ : state) {
        QVariantList result;
        for (size_t i = 0; i < all.size(); ++i) {
            GRVflickrPhoto::Fields x = all[i];
            QList<GRVSizeEntry> sizes;
            sizes.reserve(x.imageURLs.size());
            for (const GRVSizeEntry &e : std::as_const(x.imageURLs))
                sizes.append(GRVSizeEntry(e.label, e.width, e.height, QStringView(e.url).toString()));
            x.imageURLs = std::move(sizes);
            x.element = GRVCompactText(elements.at(qsizetype(i)));
            result.append(QVariant::fromValue(GRVflickrPhoto::photoWithFields(std::move(x))));
        }
        benchmark::DoNotOptimize(result);
    }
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

void BM_PugixmlParseAndWalk(benchmark::State &state)
{
    const std::string &bytes = replyBytes();
    for (auto _ : state) {
        size_t sum = pugixmlParseAndWalk(bytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// This thread's processor time: unlike the wall clock, it leaves out the time
// other processes take from it on a busy machine (both parsers run on this
// thread).
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The two parsers alternated within one loop and timed apart, by the wall
// clock and by this thread's processor time; the ratios are counters of each
// repetition.
void BM_ParserVersusPugixml(benchmark::State &state)
{
    const std::string &bytes = replyBytes();
    using Clock = std::chrono::steady_clock;
    double wall[2] = {}, cpu[2] = {};
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            const auto w0 = Clock::now();
            const double c0 = threadSeconds();
            if (which == 0) {
                QVariantList result = parseFromBytes(bytes);
                benchmark::DoNotOptimize(result);
            } else {
                size_t sum = pugixmlParseAndWalk(bytes);
                benchmark::DoNotOptimize(sum);
            }
            cpu[which] += threadSeconds() - c0;
            wall[which] += std::chrono::duration<double>(Clock::now() - w0).count();
        }
    }
    const double n = double(state.iterations());
    state.counters["client_ms"] = wall[0] * 1e3 / n;
    state.counters["pugixml_ms"] = wall[1] * 1e3 / n;
    state.counters["ratio"] = wall[0] / wall[1];
    state.counters["cpu ratio"] = cpu[0] / cpu[1];
}

void BM_SplitUpPages(benchmark::State &state)
{
    const QString &text = bigReply(int(state.range(0)));
    for (auto _ : state) {
        auto pages = gClient->splitUpPagesOfResponse(text, QStringLiteral("100"), false);
        benchmark::DoNotOptimize(pages);
    }
    state.counters["photos"] = double(state.range(0));
}

void BM_RemoveFromCachedPages(benchmark::State &state)
{
    const int count = int(state.range(0));
    const CachedList &list = cachedList(count);
    const QList<GRVListDescriptor> lists{favourites(count)};
    for (auto _ : state) {
        auto pages = gClient->updatedCacheByRemovingItem(list.middle, list.cache, lists);
        if (!pages || pages->isEmpty())
            state.SkipWithError("nothing rebuilt");
        benchmark::DoNotOptimize(pages);
    }
    state.counters["photos"] = count;
}

void BM_AddToCachedPages(benchmark::State &state)
{
    const int count = int(state.range(0));
    const CachedList &list = cachedList(count);
    for (auto _ : state) {
        auto pages = gClient->updatedCacheByAddingPhoto(list.added, list.cache, QStringLiteral("\"\""));
        benchmark::DoNotOptimize(pages);
    }
    state.counters["photos"] = count;
}

BENCHMARK(BM_ParserVersusPugixml)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ParsePhotoQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsFromValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitUpPages)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveFromCachedPages)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddToCachedPages)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration of every repetition, and the
// interleaved loop's ratio of every repetition, for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;
    std::vector<double> parseRatios, parseCpuRatios;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration)
                continue;
            seconds[run.run_name.str()].push_back(run.cpu_accumulated_time / double(run.iterations));
            if (const auto it = run.counters.find("ratio"); it != run.counters.end())
                parseRatios.push_back(it->second.value);
            if (const auto it = run.counters.find("cpu ratio"); it != run.counters.end())
                parseCpuRatios.push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back()};
}

// Bytes in use on the heap.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap the parsed records of the reply keep, measured around one parse
// whose result stays alive (the text it is parsed from is made before).
size_t recordMemory()
{
    gClient->parsePhotoQuery(replyText()); // first use of lazily made tables
    const QString &text = replyText();
    malloc_trim(0);
    const size_t before = heapInUse();
    QVariantList result = gClient->parsePhotoQuery(text);
    const size_t after = heapInUse();
    benchmark::DoNotOptimize(result);
    return after > before ? after - before : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = scratch.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QCoreApplication app(argc, argv);
    service::setBaseURL(QString::fromStdString(kBase));
    service::registerServiceDefaults(platform::UserDefaults::standard());
    auto client = GRVflickr::initWithAPIKey(QStringLiteral("benchkey"), QStringLiteral("benchsecret"), nullptr, false);
    gClient = client.get();

    // Seven repetitions unless asked otherwise; the summary takes medians.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=7";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "repetitions"); }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const auto time = [&](const std::string &name) {
        const auto it = collector.seconds.find(name);
        return it == collector.seconds.end() ? 0.0 : spreadOf(it->second).median;
    };
    const double bytes = double(replyBytes().size());
    std::printf("\nSummary (%d photos, reply %zu bytes of UTF-8; other times are processor times, medians over the repetitions)\n", kPhotos,
                replyBytes().size());
    if (!collector.parseRatios.empty()) {
        const Spread r = spreadOf(collector.parseRatios);
        const Spread c = spreadOf(collector.parseCpuRatios);
        std::printf("  parse from the bytes into records / pugixml parse and walk of the bytes, interleaved, %zu runs\n"
                    "    (target: median at most 3):\n"
                    "    by the wall clock:                    min %.2f  median %.2f  max %.2f\n"
                    "    by this thread's processor time:      min %.2f  median %.2f  max %.2f\n",
                    collector.parseRatios.size(), r.min, r.median, r.max, c.min, c.median, c.max);
    }
    const double parse = time("BM_ParsePhotoQuery");
    const double pugi = time("BM_PugixmlParseAndWalk");
    if (parse > 0 && pugi > 0)
        std::printf("  separately: parse into records %8.3f ms, pugixml parse and walk %8.3f ms: %.2f times\n",
                    parse * 1e3, pugi * 1e3, parse / pugi);
    const double floor = time("BM_RecordsFromValues");
    if (floor > 0 && pugi > 0)
        std::printf("    making and filling the same records from ready values, without reading text: %.3f ms (%.2f "
                    "times pugixml)\n",
                    floor * 1e3, floor / pugi);
    const size_t held = recordMemory();
    std::printf("  records hold            %zu bytes: %.2f times the reply's bytes (target at most 2)\n", held,
                double(held) / bytes);
    for (const char *name : {"BM_SplitUpPages", "BM_RemoveFromCachedPages", "BM_AddToCachedPages"}) {
        const double n = time(std::string(name) + "/" + std::to_string(kSmall));
        const double tenN = time(std::string(name) + "/" + std::to_string(kLarge));
        if (n > 0 && tenN > 0)
            std::printf("  %-24s %8.3f ms at %d photos, %8.3f ms at %d: %.2f times (target at most 12)\n", name + 3,
                        n * 1e3, kSmall, tenN * 1e3, kLarge, tenN / n);
    }
    client.reset();
    return 0;
}

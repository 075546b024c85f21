// The organising dialogs on large lists.
//
// - Sets: opening the add-to-sets dialog over 2,000 sets with thumbnails
//   (made, shown, laid out and painted) and typing one letter into its filter,
//   against a plain QListView in icon mode over a QStandardItemModel showing
//   the same 2,000 titles and undecorated pictures, filtered by a
//   QSortFilterProxyModel with the same letter. Target: at most twice its time.
// - Tags: one keystroke in the tag manager's search field over 20,000 tags
//   (the filter, the list's model reset, the count), against the same
//   case-insensitive substring test over a plain QStringList. Targets: within
//   16 ms, and at most four times the plain test.
//
// Each pair runs alternated within one loop (so that a machine whose load
// drifts slows both alike), timed by the wall clock and by this thread's
// processor time; the summary gives minimum, median and maximum of each ratio
// over the repetitions.
#include "client/GRVflickrPhotoSet.h"
#include "organise/AddToSetsWindowController.h"
#include "organise/TagManagementController.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace organise;

namespace {

constexpr int kSets = 2000;
constexpr int kTags = 20000;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Titles and descriptions of some variety, so that one letter keeps part of
// the list.
QString wordFor(int i)
{
    static const char *words[] = {"beach", "city", "mountain", "forest", "river", "harbour", "garden", "street",
                                  "winter", "summer", "family", "friends", "market", "bridge", "tower", "lake"};
    return QString::fromLatin1(words[i % 16]);
}

// ---- the sets dialog ------------------------------------------------------

class Lists : public OwnListsSource, public AddToSetsWindowControllerDelegate {
public:
    PhotoSets sets;
    PhotoSets photoSets() override { return sets; }
    Galleries currentGalleries() override { return {}; }
    Groups currentGroups() override { return {}; }
    OwnListsSource *ownListsSource() override { return this; }
};

Lists *gLists = nullptr;

// 2,000 sets whose thumbnails are loaded from the picture cache, as they are
// once the source list has shown them.
void makeSets()
{
    QDir().mkpath(platform::folders::pictureCache());
    gLists = new Lists;
    for (int i = 0; i < kSets; ++i) {
        QImage picture(75, 75, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((i * 37) % 360, 180, 220));
        QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, QString::number(i));
        const QString primary = QString::number(5000000 + i);
        const QString secret = QStringLiteral("s%1").arg(i);
        picture.save(QDir(platform::folders::pictureCache())
                         .filePath(GRVflickrPhotoSet::setPhotoFileName(primary, secret)),
                     "JPEG", 85);
        PhotoSet set = GRVflickrPhotoSet::photoSetWithSetID(QString::number(72157600000000000LL + i));
        set->setTitle(QStringLiteral("%1 %2").arg(wordFor(i)).arg(i));
        set->setSetDescription(QStringLiteral("photos of the %1").arg(wordFor(i * 7 + 3)));
        set->setPrimary(primary);
        set->setSecret(secret);
        set->setServer(QStringLiteral("1"));
        set->setFarm(QStringLiteral("1"));
        set->retrieveSquareImage(); // from the cache file, here and now
        gLists->sets.append(set);
    }
    QApplication::processEvents();
}

void settle(QWidget *window)
{
    QApplication::processEvents();
    QApplication::processEvents();
    benchmark::DoNotOptimize(window->grab().toImage().constBits());
}

struct Opened {
    std::unique_ptr<AddToSetsWindowController> dialog;
    std::unique_ptr<QListView> view;
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QSortFilterProxyModel> proxy;
};

void openDialog(Opened &o)
{
    o.dialog = std::make_unique<AddToSetsWindowController>(gLists, nullptr);
    o.dialog->window()->show();
    settle(o.dialog->window());
    o.dialog->filterField()->setText(QStringLiteral("r"));
    settle(o.dialog->window());
}

void openPlainList(Opened &o)
{
    o.model = std::make_unique<QStandardItemModel>();
    for (const PhotoSet &set : gLists->sets) {
        auto *item = new QStandardItem(set->title());
        item->setData(set->squareImage(), Qt::DecorationRole);
        item->setData(set->setDescription(), Qt::UserRole);
        o.model->appendRow(item);
    }
    o.proxy = std::make_unique<QSortFilterProxyModel>();
    o.proxy->setSourceModel(o.model.get());
    o.proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    o.view = std::make_unique<QListView>();
    o.view->setViewMode(QListView::IconMode);
    o.view->setUniformItemSizes(true);
    o.view->setGridSize(QSize(AddToSetSetPrototypeView::kItemWidth, AddToSetSetPrototypeView::kItemHeight));
    o.view->setIconSize(QSize(75, 75));
    o.view->setModel(o.proxy.get());
    o.view->resize(480, 312);
    o.view->show();
    settle(o.view.get());
    o.proxy->setFilterFixedString(QStringLiteral("r"));
    settle(o.view.get());
}

// ---- the tag manager ------------------------------------------------------

class Opener : public TagManagementControllerDelegate {
};

Opener gOpener;
QStringList gTags;

void makeTags()
{
    for (int i = 0; i < kTags; ++i)
        gTags.append(QStringLiteral("%1%2").arg(wordFor(i * 5 + i / 16)).arg(i));
    platform::UserDefaults &d = platform::UserDefaults::standard();
    d.setObject(QVariantList{QStringLiteral("AllTagsGlimmora"), QStringLiteral("flickrsPopularTagsGlimmora")},
                QStringLiteral("categoryArray"));
    d.setObject(QVariantMap(), QStringLiteral("tagsDictionary"));
    d.setObject(gTags, QStringLiteral("allTagsEver"));
}

QStringList plainFilter(const QStringList &tags, const QString &text)
{
    QStringList out;
    for (const QString &tag : tags)
        if (tag.contains(text, Qt::CaseInsensitive))
            out.append(tag);
    return out;
}

// One letter typed and taken back in turn, so every keystroke does the same
// work: "ri" keeps the rivers, "r" a good part of the list.
const QString kKeystrokes[2] = {QStringLiteral("ri"), QStringLiteral("r")};

// ---- the loops ------------------------------------------------------------

void BM_SetsDialogAgainstPlainList(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    double wall[2] = {}, cpu[2] = {};
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            Opened o;
            const auto w0 = Clock::now();
            const double c0 = threadSeconds();
            if (which == 0)
                openDialog(o);
            else
                openPlainList(o);
            cpu[which] += threadSeconds() - c0;
            wall[which] += std::chrono::duration<double>(Clock::now() - w0).count();
            if (which == 0 && o.dialog->shownRows().size() == kSets)
                state.SkipWithError("the filter kept every set");
        }
    }
    const double n = double(state.iterations());
    state.counters["dialog_ms"] = wall[0] * 1e3 / n;
    state.counters["plain_ms"] = wall[1] * 1e3 / n;
    state.counters["dialog/plain"] = wall[0] / wall[1];
    state.counters["cpu dialog/plain"] = cpu[0] / cpu[1];
}
BENCHMARK(BM_SetsDialogAgainstPlainList)->Unit(benchmark::kMillisecond)->Repetitions(7)->Iterations(5);

void BM_TagKeystrokeAgainstPlainTest(benchmark::State &state)
{
    auto *controller = new TagManagementController(&gOpener, 0);
    if (!controller->isLoaded() || controller->displayedTagsArray().size() != kTags) {
        state.SkipWithError("the tag manager does not show the 20,000 tags");
        delete controller;
        return;
    }
    using Clock = std::chrono::steady_clock;
    double wall[2] = {}, cpu[2] = {};
    int step = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        const QString &text = kKeystrokes[step++ % 2];
        for (int which = 0; which < 2; ++which) {
            const auto w0 = Clock::now();
            const double c0 = threadSeconds();
            if (which == 0) {
                controller->filterField()->setText(text);
                shown = controller->displayedTagsArray().size();
            } else {
                const QStringList found = plainFilter(gTags, text);
                benchmark::DoNotOptimize(found.size());
                if (found.size() != shown)
                    state.SkipWithError("the two filters disagree");
            }
            cpu[which] += threadSeconds() - c0;
            wall[which] += std::chrono::duration<double>(Clock::now() - w0).count();
        }
    }
    delete controller;
    const double n = double(state.iterations());
    state.counters["keystroke_ms"] = wall[0] * 1e3 / n;
    state.counters["plain_ms"] = wall[1] * 1e3 / n;
    state.counters["keystroke/plain"] = wall[0] / wall[1];
    state.counters["cpu keystroke/plain"] = cpu[0] / cpu[1];
}
BENCHMARK(BM_TagKeystrokeAgainstPlainTest)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(0.5);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> values;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                for (const auto &[name, counter] : run.counters)
                    values[run.run_name.function_name + " " + name].push_back(counter.value);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    qputenv("XDG_CACHE_HOME", QDir(scratch.path()).filePath("cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    makeSets();
    makeTags();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nover the repetitions (min / median / max):\n");
    for (auto &[name, list] : reporter.values) {
        std::sort(list.begin(), list.end());
        std::printf("  %-52s %8.3f %8.3f %8.3f\n", name.c_str(), list.front(), list[list.size() / 2], list.back());
    }
    benchmark::Shutdown();
    return 0;
}

// The organising dialogs on large lists.
//
// - Sets: opening the add-to-sets dialog over 2,000 sets with thumbnails
//   (made, shown, laid out and painted) and typing one letter into its filter,
//   against a plain QListView in icon mode over a QStandardItemModel showing
//   the same 2,000 titles and undecorated pictures, filtered by a
//   QSortFilterProxyModel with the same letter. Target: at most twice its time.
// - Tags: one keystroke in the tag manager's search field over 20,000 tags,
//   its window shown: the filter, the list's model reset, the count, and the
//   window laid out and repainted. Against a plain QListView, also shown, over
//   a QStringListModel given the tags that pass the same case-insensitive
//   substring test over a plain QStringList, laid out and repainted. Targets:
//   at most four times the plain list, and within 16 ms.
//
// Each pair alternates within one loop (so that a machine whose load drifts
// slows both alike), which one goes first turning each time, timed by the
// wall clock and by this thread's processor time; the summary gives minimum,
// median and maximum of each over the repetitions, and judges the targets on
// processor time (which other processes on a busy machine disturb far less).
#include "bench/BenchVerdict.h"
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
#include <QStringListModel>
#include <QTemporaryDir>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    window->repaint();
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

// The plain list of the tags, shown at the size of the tag manager's list:
// the same case-insensitive substring test over a QStringList, handed to a
// QStringListModel under a QListView.
struct PlainTags {
    QStringListModel model;
    QListView view;
    explicit PlainTags(QSize size)
    {
        model.setStringList(gTags);
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(size);
        view.show();
        settle(&view);
    }
    qsizetype type(const QString &text)
    {
        model.setStringList(plainFilter(gTags, text));
        settle(&view);
        return model.rowCount();
    }
};

// ---- the loops ------------------------------------------------------------

struct Pair {
    double wall[2] = {}, cpu[2] = {};
};

template <class First, class Second>
Pair timedPair(bool secondFirst, First first, Second second)
{
    using Clock = std::chrono::steady_clock;
    Pair pair;
    for (int k = 0; k < 2; ++k) {
        const int which = secondFirst ? 1 - k : k;
        const auto w0 = Clock::now();
        const double c0 = threadSeconds();
        if (which == 0)
            first();
        else
            second();
        pair.cpu[which] += threadSeconds() - c0;
        pair.wall[which] += std::chrono::duration<double>(Clock::now() - w0).count();
    }
    return pair;
}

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
    const int repetitions = argc > 1 ? std::max(5, atoi(argv[1])) : 7;
    makeSets();
    makeTags();
    bench::Verdict verdict;

    // The sets dialog: five openings of each a repetition.
    std::vector<double> setsWall, setsCpu, dialogMs, plainSetsMs;
    bool setsFiltered = true;
    for (int r = 0; r < repetitions; ++r) {
        Pair total;
        for (int i = 0; i < 5; ++i) {
            Opened dialog, plain;
            const Pair p = timedPair((r + i) % 2 == 1, [&] { openDialog(dialog); }, [&] { openPlainList(plain); });
            setsFiltered = setsFiltered && !dialog.dialog->shownRows().isEmpty()
                && dialog.dialog->shownRows().size() < kSets && plain.proxy->rowCount() < kSets;
            for (int w = 0; w < 2; ++w) {
                total.wall[w] += p.wall[w];
                total.cpu[w] += p.cpu[w];
            }
        }
        setsWall.push_back(total.wall[0] / total.wall[1]);
        setsCpu.push_back(total.cpu[0] / total.cpu[1]);
        dialogMs.push_back(total.wall[0] * 1e3 / 5);
        plainSetsMs.push_back(total.wall[1] * 1e3 / 5);
    }
    std::printf("sets dialog over %d sets, %d repetitions of five openings each\n", kSets, repetitions);
    verdict.didWork("the sets dialog and the plain list filtered the sets", setsFiltered);
    verdict.show("dialog opened, shown and filtered, wall ms", dialogMs);
    verdict.show("plain list opened, shown and filtered, wall ms", plainSetsMs);
    verdict.show("dialog / plain list, wall", setsWall);
    verdict.atMost("dialog / plain list, processor time", setsCpu, 2.0);

    // The tag manager: twenty keystrokes of each a repetition.
    auto *controller = new TagManagementController(&gOpener, 0);
    const bool tagsShown = controller->isLoaded() && controller->displayedTagsArray().size() == kTags;
    verdict.didWork("the tag manager shows the 20,000 tags", tagsShown);
    std::vector<double> tagWall, tagCpu, keystrokeMs, keystrokeCpuMs, plainTagMs;
    bool tagsAgree = tagsShown;
    if (tagsShown) {
        QWidget *window = controller->window();
        window->show();
        settle(window);
        PlainTags plain(window->size());
        constexpr int kStrokes = 20;
        for (int r = 0; r < repetitions; ++r) {
            Pair total;
            for (int i = 0; i < kStrokes; ++i) {
                const QString &text = kKeystrokes[i % 2];
                qsizetype shown = -1, plainShown = -2;
                const Pair p = timedPair(
                    (r + i) % 2 == 1,
                    [&] {
                        controller->filterField()->setText(text);
                        settle(window);
                        shown = controller->displayedTagsArray().size();
                    },
                    [&] { plainShown = plain.type(text); });
                tagsAgree = tagsAgree && shown == plainShown && shown < kTags && shown > 0;
                for (int w = 0; w < 2; ++w) {
                    total.wall[w] += p.wall[w];
                    total.cpu[w] += p.cpu[w];
                }
            }
            tagWall.push_back(total.wall[0] / total.wall[1]);
            tagCpu.push_back(total.cpu[0] / total.cpu[1]);
            keystrokeMs.push_back(total.wall[0] * 1e3 / kStrokes);
            keystrokeCpuMs.push_back(total.cpu[0] * 1e3 / kStrokes);
            plainTagMs.push_back(total.wall[1] * 1e3 / kStrokes);
        }
    }
    delete controller;
    std::printf("tag manager over %d tags, %d repetitions of twenty keystrokes each\n", kTags, repetitions);
    verdict.didWork("the tag manager and the plain list kept the same tags", tagsAgree);
    verdict.show("keystroke, filtered and repainted, wall ms", keystrokeMs);
    verdict.show("plain list, filtered and repainted, wall ms", plainTagMs);
    verdict.atMost("keystroke, filtered and repainted, processor ms", keystrokeCpuMs, 16.0);
    verdict.show("keystroke / plain list, wall", tagWall);
    verdict.atMost("keystroke / plain list, processor time", tagCpu, 4.0);
    return verdict.finish();
}

// 50,000 groups: the heap the client's group records hold once parsed and
// listed, against the bytes of the reply they came from, side by side with a
// bare parse of the same reply.
//
// The reply is a groups list as the service sends it (one element a line,
// every group with an icon server and farm), as the UTF-8 bytes it arrives
// in. "Parsed and listed" is what the program does with it: the text made
// from the bytes, the client's parse into group records, and one pass of the
// reads a list makes to show each row (the name and the icon). No icon is
// fetched (the icon fetcher is stopped first), so every group holds the
// placeholder, as it does until its own picture arrives. The bare parse is
// pugixml's parse of the same bytes and a walk that reads each group's
// identifier and name.
//
// Each repetition runs both, one after the other, alternating which goes
// first; the heap is the bytes in use that each keeps while its result is
// alive. Targets: the client's records hold at most 4 times the reply's
// bytes. Shown beside it: the client's heap over pugixml's, and the client's
// time over pugixml's.
#include "client/GRVflickr.h"
#include "client/GRVflickrGroup.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <malloc.h>
#include <pugixml.hpp>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 50000;

QByteArray groupsReply()
{
    QByteArray reply = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<groups page=\"1\" pages=\"1\" "
                       "perpage=\"50000\" total=\"50000\">\n";
    for (int i = 0; i < kGroups; ++i)
        reply += QStringLiteral("\t<group nsid=\"%1@N2%2\" name=\"Group of %3 &amp; friends\" admin=\"%4\" "
                                "privacy=\"3\" photos=\"%5\" iconserver=\"%6\" iconfarm=\"%7\" />\n")
                     .arg(34427400 + i)
                     .arg(i % 10)
                     .arg(i)
                     .arg(i % 7 == 0 ? 1 : 0)
                     .arg(i * 13 % 100000)
                     .arg(1000 + i % 9000)
                     .arg(1 + i % 9)
                     .toUtf8();
    return reply + "</groups>\n</rsp>\n";
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Run {
    size_t heap = 0;
    double seconds = 0;
    size_t items = 0;
};

// The client: text, records, and a list's reads of each row.
Run clientParseAndList(GRVflickr &client, const QByteArray &bytes)
{
    malloc_trim(0);
    const size_t before = heapInUse();
    const double t0 = cpuSeconds();
    QVariantList groups = client.parsedGroupsFromResponse(QString::fromUtf8(bytes));
    size_t shown = 0;
    for (const QVariant &item : std::as_const(groups)) {
        const auto group = item.value<std::shared_ptr<GRVflickrGroup>>();
        if (group && !group->groupName().isEmpty() && !group->groupImage().isNull())
            ++shown;
    }
    Run run;
    run.seconds = cpuSeconds() - t0;
    const size_t after = heapInUse();
    run.heap = after > before ? after - before : 0;
    run.items = shown;
    return run;
}

// The bare parse: pugixml's document of the bytes and a walk of the groups.
Run bareParse(const QByteArray &bytes)
{
    malloc_trim(0);
    const size_t before = heapInUse();
    const double t0 = cpuSeconds();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.constData(), size_t(bytes.size()));
    size_t shown = 0;
    size_t characters = 0;
    if (parsed) {
        for (const pugi::xml_node group : document.child("rsp").child("groups").children("group")) {
            characters += std::strlen(group.attribute("nsid").value()) + std::strlen(group.attribute("name").value());
            ++shown;
        }
    }
    Run run;
    run.seconds = cpuSeconds() - t0;
    const size_t after = heapInUse();
    run.heap = after > before ? after - before : 0;
    run.items = characters > 0 ? shown : 0;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(5, atoi(argv[1])) : 7;
    // Nowhere to fetch from, and no fetching: the records keep the placeholder.
    service::setBaseURL(QStringLiteral("http://127.0.0.1:9"));
    service::registerServiceDefaults(platform::UserDefaults::standard());
    IconFetcher::shared().stop();
    auto client = GRVflickr::initWithAPIKey(QStringLiteral("benchkey"), QStringLiteral("benchsecret"), nullptr, false);
    if (!client) {
        std::printf("FAILED: no client\n");
        return 1;
    }
    const QByteArray bytes = groupsReply();
    clientParseAndList(*client, bytes); // first use of what is made once
    bareParse(bytes);

    std::vector<double> heapOverBytes, heapOverPugixml, timeOverPugixml, clientMB, pugixmlMB;
    bool allListed = true;
    for (int r = 0; r < repetitions; ++r) {
        Run ours, bare;
        if (r % 2 == 0) {
            ours = clientParseAndList(*client, bytes);
            bare = bareParse(bytes);
        } else {
            bare = bareParse(bytes);
            ours = clientParseAndList(*client, bytes);
        }
        allListed = allListed && ours.items == size_t(kGroups) && bare.items == size_t(kGroups);
        heapOverBytes.push_back(double(ours.heap) / double(bytes.size()));
        heapOverPugixml.push_back(bare.heap ? double(ours.heap) / double(bare.heap) : 0);
        timeOverPugixml.push_back(bare.seconds > 0 ? ours.seconds / bare.seconds : 0);
        clientMB.push_back(double(ours.heap) / 1e6);
        pugixmlMB.push_back(double(bare.heap) / 1e6);
    }

    std::printf("%d groups, reply %.2f MB of UTF-8, %d repetitions alternating the two\n", kGroups,
                double(bytes.size()) / 1e6, repetitions);
    bench::Verdict verdict;
    verdict.didWork("both listed every group", allListed);
    verdict.show("client: records parsed and listed, heap MB", clientMB);
    verdict.show("pugixml: document parsed and walked, heap MB", pugixmlMB);
    verdict.atMost("client heap / reply bytes", heapOverBytes, 4.0);
    verdict.show("client heap / pugixml heap", heapOverPugixml);
    verdict.show("client time / pugixml time (processor time)", timeOverPugixml);
    client.reset();
    return verdict.finish();
}

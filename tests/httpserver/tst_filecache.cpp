/*
 * Checks a cost-bounded cache of shared, read-only file entries. Each eviction row replays put and
 * get steps against a fresh FileCache, then checks which keys remain and which document each
 * holds; a second test hammers one cache from four threads. The document stored under a key is the
 * key followed by its cost, so a look-up shows exactly which insert it came from. The rows
 * describe least-recently-used eviction: a look-up refreshes an entry, and an entry costing more
 * than the whole cache is never kept.
 */
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "filecache.h"

using namespace kelvrast;

namespace {

// Builds an entry whose only set field is its document; the tests tell entries apart by that text
// alone.
std::shared_ptr<const CachedFile> entryWith(const QByteArray &document)
{
    CachedFile file;
    file.document = document;
    return std::make_shared<const CachedFile>(file);
}

} // namespace

class TestFileCache : public QObject
{
    Q_OBJECT
private slots:
    void eviction_data();
    void eviction();
    void concurrentUse();
};

// Each step is "put <key> <cost>" (the document is key and cost) or "get <key>".
void TestFileCache::eviction_data()
{
    QTest::addColumn<int>("maxCost");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("held");      // key=document expected at the end
    QTest::addColumn<QStringList>("gone");

    // With maxCost 10, a and b cost 8 together; adding c makes 12, so the least recently used
    // entry, a, is dropped and the total goes back to 8.
    QTest::newRow("the oldest goes first") << 10 << QStringList{"put a 4", "put b 4", "put c 4"}
                                           << QStringList{"b=b4", "c=c4"} << QStringList{"a"};
    // The get of a moves it ahead of b, so b is the oldest when c pushes the total to 12.
    QTest::newRow("a use makes an entry young again")
        << 10 << QStringList{"put a 4", "put b 4", "get a", "put c 4"} << QStringList{"a=a4", "c=c4"}
        << QStringList{"b"};
    QTest::newRow("several small ones make room for a large one")
        << 10 << QStringList{"put a 3", "put b 3", "put c 3", "put d 9"} << QStringList{"d=d9"}
        << QStringList{"a", "b", "c"};
    // After the replace the total is 5, not 11, so b fits at 9 and nothing is evicted; the
    // document a5 shows that the newer insert is the one kept.
    QTest::newRow("replacing frees the old cost") << 10 << QStringList{"put a 6", "put a 5", "put b 4"}
                                                  << QStringList{"a=a5", "b=b4"} << QStringList{};
    QTest::newRow("exactly the whole cache fits") << 10 << QStringList{"put a 10"} << QStringList{"a=a10"}
                                                  << QStringList{};
    // Cost 11 exceeds maxCost 10, so the new entry is refused, and the expected result also has
    // the earlier a gone.
    QTest::newRow("too large is not kept and drops the old entry") << 10 << QStringList{"put a 4", "put a 11"}
                                                                   << QStringList{} << QStringList{"a"};
    // With maxCost 0 the cost-1 entry is not kept, while a cost-0 entry still fits because its
    // cost does not exceed the limit.
    QTest::newRow("an empty file fits a cache of size zero") << 0 << QStringList{"put a 1", "put b 0"}
                                                             << QStringList{"b=b0"} << QStringList{"a"};
}

void TestFileCache::eviction()
{
    QFETCH(int, maxCost);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, held);
    QFETCH(QStringList, gone);

    FileCache cache(maxCost);
    for (const QString &step : steps) {
        const QStringList words = step.split(' ');
        // Every step carries a key as its second word; only put steps have a third.
        const QByteArray key = words.at(1).toLatin1();
        // A put stores the key followed by the cost text as the document, e.g. put a 4 stores a4
        // at cost 4; a get must find its key, which also counts as a use.
        if (words.at(0) == "put")
            cache.insert(key, entryWith(key + words.at(2).toLatin1()), words.at(2).toInt());
        else
            QVERIFY(cache.find(key));
    }
    for (const QString &pair : held) {
        // The part before '=' is the key, the rest the document that must be stored under it.
        const auto entry = cache.find(pair.section('=', 0, 0).toLatin1());
        QVERIFY2(entry, qPrintable(pair));
        QCOMPARE(entry->document, pair.section('=', 1).toLatin1());
    }
    for (const QString &key : gone)
        QVERIFY2(!cache.find(key.toLatin1()), qPrintable(key));
}

// Look-ups and insertions from several threads at once, with evictions all
// the time; a found entry is always the one stored under its key.
void TestFileCache::concurrentUse()
{
    // At cost 8 per insert, 64 leaves room for 8 entries, while the threads use 13 keys, so
    // inserts keep evicting.
    FileCache cache(64);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, &wrong, t] {
            for (int i = 0; i < 20000; ++i) {
                // (i * 7 + t) % 13 walks each thread over keys 0 to 12 in its own order; every
                // fifth iteration inserts, the others look up.
                const QByteArray key = QByteArray::number((i * 7 + t) % 13);
                if (i % 5 == 0) {
                    cache.insert(key, entryWith(key), 8);
                } else if (const auto entry = cache.find(key); entry && entry->document != key) {
                    // Mismatches are counted in an atomic and checked once on the test thread
                    // after all joins, instead of asserting inside the workers.
                    ++wrong;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestFileCache)
#include "tst_filecache.moc"

/*
 * Drives the manufacture tab of the window against a fake HTTP device. It builds the window with a
 * command file placed in its working folder, then checks the command table's layout. Clicking the
 * test button sends each row's command to the device and fills the result column. The cases cover
 * replies, failures, clearing between runs, no command file, a FIFO in place of the file, and
 * closing the window mid-run. One fake device is shared by every test and set up again before each
 * one; EnableWatch records the window's running threads at the moment the button comes back.
 */
#include <QtTest>

#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>

#include <sys/stat.h>

#include "fakedevicefixture.h"
#include "globalvalue.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::Reply;

namespace {
// Upper bound in milliseconds for waiting on a run to end in the QTRY checks.
constexpr int RunLimitMs = 20000;
// Three rows; getKey has no comma, so its description is empty.
const QByteArray CommandFile("getMac,read the MAC\r\ngetRssi,signal\r\ngetKey\r\n");

// Notes, at the moment the button comes back, whether the window still
// counts any thread as running.
class EnableWatch : public QObject
{
public:
    EnableWatch(QPushButton *button, const DebugTool *window)
        : m_window(window)
    {
        button->installEventFilter(this);
    }
    // One entry per time the button becomes enabled: the number of threads the window still
    // counted as running at that moment.
    QList<int> threadsAtEnable;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // EnabledChange fires on both disable and enable, so only the switch to enabled is
        // recorded.
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled())
            threadsAtEnable << int(m_window->threadsRunning().size());
        // Returning false lets the event reach the button unchanged.
        return false;
    }

private:
    const DebugTool *m_window;
};
}

// The manufacture tab against the fake device.
class TestManufacturePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void tableFromCommandFile();
    void runFillsRows_data();
    void runFillsRows();
    void newRunClearsResults();
    void emptyTableRunsNothing();
    void fifoCommandFileDoesNotBlockStartUp();
    void closingDuringRun();

private:
    // A window whose working folder holds the command file.
    std::unique_ptr<WindowFixture> window(const QByteArray &commandFile);
    // Text of column 2, the result column, for every row. Each row must already have an item in
    // that column.
    QStringList results(const WindowFixture &f) const;

    // A single fake device serves all tests; initTestCase skips the whole suite if it cannot
    // start.
    fake::FakeDeviceFixture device{fake::TestHost::ManufacturePanel};
};

void TestManufacturePanel::initTestCase()
{
    if (!device.start())
        QSKIP(device.startError());
}

void TestManufacturePanel::init()
{
    // Tests compare device->commands() and requests() without any baseline, so this must run
    // before each one.
    device.clear();
}

std::unique_ptr<WindowFixture> TestManufacturePanel::window(const QByteArray &commandFile)
{
    // Builds the window with a config whose [common] ip points at the fake device.
    auto f = std::make_unique<WindowFixture>(
        QStringLiteral("[common]\nip=%1\n").arg(device->address().toString()).toUtf8());
    // A null array writes no file and skips the reopen. QByteArray() is null, so callers passing
    // it get a window with no command file.
    if (!commandFile.isNull()) {
        QFile file(f->dir.filePath(QStringLiteral("manufactureCmd.ini")));
        if (file.open(QIODevice::WriteOnly))
            file.write(commandFile);
        file.close();
        f->reopen();        // the file is read while the window is built
    }
    setGlobalValue(KeyUseHttp, true);
    return f;
}

QStringList TestManufacturePanel::results(const WindowFixture &f) const
{
    QStringList texts;
    const QTableWidget *table = f.ui().tableWidget_cmd;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, 2)->text();
    return texts;
}

void TestManufacturePanel::tableFromCommandFile()
{
    auto f = window(CommandFile);
    const QTableWidget *table = f->ui().tableWidget_cmd;
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 3);
    const QStringList headers{table->horizontalHeaderItem(0)->text(), table->horizontalHeaderItem(1)->text(),
                              table->horizontalHeaderItem(2)->text()};
    QCOMPARE(headers, (QStringList{"command", "description", "result"}));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("getMac"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("read the MAC"));
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("getKey"));
    QCOMPARE(table->item(2, 1)->text(), QString());
    for (int row = 0; row < 3; ++row) {
        QVERIFY(!(table->item(row, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(!(table->item(row, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(table->item(row, 2)->flags() & Qt::ItemIsEditable);
        QVERIFY(table->item(row, 2)->text().isEmpty());
    }
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    // Only double-click starts editing, and only the result column carries the editable flag.
    QCOMPARE(table->editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked));
    QVERIFY(table->alternatingRowColors());
    QVERIFY(!table->verticalHeader()->isVisibleTo(f->window.get()));
    QVERIFY(!table->horizontalHeader()->sectionsClickable());
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QCOMPARE(table->columnWidth(0), 200);
    QCOMPARE(table->columnWidth(1), 250);
}

void TestManufacturePanel::runFillsRows_data()
{
    QTest::addColumn<QList<Reply>>("replies");      // for getMac, getRssi, getKey
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("sent");
    // The second reply is 8 bytes with a zero at index 3, so its cell shows only "-40".
    QTest::newRow("all answered; a zero byte ends the shown text")
        << QList<Reply>{Reply::ok("00:11"), Reply::ok(QByteArray("-40\0junk", 8)), Reply::ok("caf\xE9")}
        << QStringList{"00:11", "-40", QStringLiteral("caf\u00e9")} << 3;
    // getRssi answers 500, so its cell shows "Fail" and the run stops. getKey is never sent (sent
    // = 2) and its cell stays empty.
    QTest::newRow("failure in the middle leaves the rows below empty")
        << QList<Reply>{Reply::ok("00:11"), Reply::withStatus(500), Reply::ok("pressed")}
        << QStringList{"00:11", "Fail", ""} << 2;
    // 4 * 1024 * 1024 = 4194304 bytes. The cell is expected to show the first 4096 characters,
    // then "... " and that byte count.
    const int big = 4 * 1024 * 1024;
    QTest::newRow("a 4 MiB reply shows its start and its size")
        << QList<Reply>{Reply::ok(QByteArray(big, 'x')), Reply::ok("-40"), Reply::ok("k")}
        << QStringList{QString(4096, QLatin1Char('x')) + QStringLiteral("... (4194304 bytes)"), "-40", "k"} << 3;
}

void TestManufacturePanel::runFillsRows()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QStringList, expected);
    QFETCH(int, sent);
    device->setCommandReply("getMac", replies.at(0));
    device->setCommandReply("getRssi", replies.at(1));
    device->setCommandReply("getKey", replies.at(2));

    auto f = window(CommandFile);
    QPushButton *button = f->ui().pushButton_manufature_test;
    // Installed before the click so that the enable at the end of the run is caught.
    EnableWatch watch(button, f->window.get());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    // A run uses exactly one worker thread.
    QCOMPARE(f->window->threadsRunning().size(), 1);
    // QPointer turns null if the thread object is deleted after it ends, which the later check
    // allows for.
    QPointer<QThread> thread(f->window->threadsRunning().first());

    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), RunLimitMs);
    // The button came back only once the run's thread had ended.
    QCOMPARE(watch.threadsAtEnable, QList<int>{0});
    QVERIFY(thread.isNull() || thread->isFinished());
    QCOMPARE(results(*f), expected);
    // mid(0, sent) takes the first sent commands, checking both which commands went out and their
    // order.
    QCOMPARE(device->commands(), (QList<QByteArray>{"getMac", "getRssi", "getKey"}).mid(0, sent));
    // No dialog is shown in any case, including the failing one.
    QVERIFY(f->dialogs->shown.isEmpty());
}

void TestManufacturePanel::newRunClearsResults()
{
    device->setCommandReply("getMac", Reply::ok("first"));
    device->setCommandReply("getRssi", Reply::withStatus(500));
    auto f = window(CommandFile);
    QPushButton *button = f->ui().pushButton_manufature_test;
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), RunLimitMs);
    QCOMPARE(results(*f), (QStringList{"first", "Fail", ""}));
    // A hand-typed result in row 2, which the next run must clear along with the rest.
    f->ui().tableWidget_cmd->item(2, 2)->setText(QStringLiteral("user note"));

    // The next run clears every result cell before its first reply.
    Reply slow = Reply::ok("second");
    // Holding the first reply for 300 ms lets the check right after the click see the cleared
    // cells before any result arrives.
    slow.delayMs = 300;
    device->setCommandReply("getMac", slow);
    device->setCommandReply("getRssi", Reply::ok("rssi"));
    device->setCommandReply("getKey", Reply::ok("key"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked synchronously, straight after the click, with no wait.
    QCOMPARE(results(*f), (QStringList{"", "", ""}));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), RunLimitMs);
    QCOMPARE(results(*f), (QStringList{"second", "rssi", "key"}));
}

void TestManufacturePanel::emptyTableRunsNothing()
{
    auto f = window(QByteArray());      // no command file at all
    QCOMPARE(f->ui().tableWidget_cmd->rowCount(), 0);
    QPushButton *button = f->ui().pushButton_manufature_test;
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), RunLimitMs);
    // The worker's thread ends just after its last report enables the button.
    QTRY_VERIFY_WITH_TIMEOUT(f->window->threadsRunning().isEmpty(), RunLimitMs);
    // With no rows, not one request reaches the device.
    QVERIFY(device->requests().isEmpty());
}

void TestManufacturePanel::fifoCommandFileDoesNotBlockStartUp()
{
    auto f = window(QByteArray());
    const QString path = f->dir.filePath(QStringLiteral("manufactureCmd.ini"));
    // The FIFO takes the place of the missing command file and has no writer, so a blocking read
    // would hang the reopen.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    // The window logs why it refused the file; the pattern requires the "not a regular file"
    // reason.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^manufacture commands not read: .*not a regular file$")));
    f->reopen();
    QCOMPARE(f->ui().tableWidget_cmd->rowCount(), 0);
    // The refused file is left in place.
    QVERIFY(QFileInfo(path).exists());
}

void TestManufacturePanel::closingDuringRun()
{
    device->setCommandReply("getMac", Reply::silent());
    auto f = window(CommandFile);
    QTest::mouseClick(f->ui().pushButton_manufature_test, Qt::LeftButton);
    // Waits until the first request reaches the device, so the close happens mid-run while getMac
    // has no answer.
    QTRY_COMPARE_WITH_TIMEOUT(device->requests().size(), 1, RunLimitMs);

    QElapsedTimer clock;
    clock.start();
    // Destroying the fixture closes the window, and this must finish within 5000 ms even though a
    // request is still pending.
    f.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Closing ends the run before getRssi is ever sent.
    QCOMPARE(device->commands(), QList<QByteArray>{"getMac"});
}

QTEST_MAIN(TestManufacturePanel)
#include "tst_manufacturepanel.moc"

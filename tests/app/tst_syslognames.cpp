/*
 * Data-driven tests for three free path helpers: downloadedLogName builds the proposed name for a
 * fetched log from a folder, project, firmware and time; decodedLogName gives the output name for
 * a decoded log from its source path; logFolder gives the folder part of a path. Each pair of
 * slots works the same way: the _data slot fills rows and the other fetches one row and compares
 * the helper's result with the expected string.
 */
#include <QtTest>

#include "syslognames.h"

class TestSyslogNames : public QObject
{
    Q_OBJECT

private slots:
    void downloaded_data();
    void downloaded();
    void decoded_data();
    void decoded();
    void folder_data();
    void folder();
};

// The rows fix the form dir/project_firmware_HHmmss_unsecret.log. They also show which characters
// in the two fields become underscores and which stay. For example, project "a/b" and firmware
// "1\2" give a_b_1_2, so no subfolder appears under dir.
void TestSyslogNames::downloaded_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("project, firmware and time")
        << "R:/syslog" << "demo" << "1.2.3" << QTime(14, 3, 9) << "R:/syslog/demo_1.2.3_140309_unsecret.log";
    // Empty project and firmware still keep both separators, so the name starts with two
    // underscores before the time 000000.
    QTest::newRow("before any device reply: two underscores")
        << "R:/syslog" << "" << "" << QTime(0, 0, 0) << "R:/syslog/__000000_unsecret.log";
    QTest::newRow("slashes in a field add no folder")
        << "/logs" << "a/b" << "1\\2" << QTime(23, 59, 59) << "/logs/a_b_1_2_235959_unsecret.log";
    QTest::newRow("control characters become underscores")
        << "/logs" << QStringLiteral("x\ny\u0085") << "v\t1" << QTime(1, 2, 3) << "/logs/x_y__v_1_010203_unsecret.log";
    QTest::newRow("markup and marks a file system refuses become underscores")
        << "/logs" << "<img src=&#47;dev&#47;zero>" << "a:b*c?d\"e|f" << QTime(1, 2, 3)
        << "/logs/_img src=&#47;dev&#47;zero__a_b_c_d_e_f_010203_unsecret.log";
    QTest::newRow("dots, blanks and other text stay")
        << "/logs" << ".." << QStringLiteral("r 2.\u00e9") << QTime(9, 8, 7)
        << QStringLiteral("/logs/.._r 2.\u00e9_090807_unsecret.log");
}

void TestSyslogNames::downloaded()
{
    QFETCH(QString, dir);
    QFETCH(QString, project);
    QFETCH(QString, firmware);
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    QCOMPARE(downloadedLogName(dir, project, firmware, time), expected);
}

// Only the last extension of the source is replaced by _unsceret.log, and the suffix is appended
// when there is none. A dot in a folder name is not an extension, so /a.b/log becomes
// /a.b/log_unsceret.log.
void TestSyslogNames::decoded_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sys.log") << "R:/syslog/sys.log" << "R:/syslog/sys_unsceret.log";
    QTest::newRow("no extension") << "/var/log" << "/var/log_unsceret.log";
    QTest::newRow("only the last extension goes") << "/a/x.tar.log" << "/a/x.tar_unsceret.log";
    QTest::newRow("a dot in the folder does not count") << "/a.b/log" << "/a.b/log_unsceret.log";
    QTest::newRow("file at the root") << "/sys.log" << "/sys_unsceret.log";
}

void TestSyslogNames::decoded()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(decodedLogName(source), expected);
}

// A file at the root gives an empty folder and a bare name gives ".".
void TestSyslogNames::folder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file in a folder") << "R:/syslog/a.log" << "R:/syslog";
    QTest::newRow("file at the root") << "/a.log" << "";
    QTest::newRow("bare name") << "a.log" << ".";
}

void TestSyslogNames::folder()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(logFolder(path), expected);
}

// The helpers need no widgets, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestSyslogNames)
#include "tst_syslognames.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// quelmar-log's command line, read in process: every option, its bounds and
// what each unit of --duration means. What the logger then does is in
// tst_endtoend; the report's grouping, dates and charges are read by
// tst_report's rows, which report with them.
#include "options.h"

#include <QTemporaryDir>
#include <QtTest>


namespace {

// What the logger made of its command line, in a line a row can spell out.
QString summary(const quelmar::LoggerOptions &o)
{
    switch (o.action) {
    case quelmar::LoggerOptions::Help:
        return QStringLiteral("help");
    case quelmar::LoggerOptions::Version:
        return QStringLiteral("version");
    case quelmar::LoggerOptions::Error:
        return QStringLiteral("error: ") + o.text;
    case quelmar::LoggerOptions::Report: {
        const quelmar::ReportOptions &r = o.report;
        const auto day = [](int d) { return d ? QDate::fromJulianDay(d).toString(Qt::ISODate) : QStringLiteral("-"); };
        const QString cents = !r.tariff ? "-" : QString::number(r.tariff->centsAt(0)) + (r.tariff->byTime() ? QStringLiteral("/%1").arg(r.tariff->centsAt(43200)) : "");
        return QStringLiteral("report %1 by=%2 %3..%4 cents=%5 standing=%6%7")
            .arg(o.files.join(','))
            .arg(int(r.by))
            .arg(day(r.fromDay), day(r.toDay), cents)
            .arg(r.standingCents)
            .arg(o.csv ? " csv" : "");
    }
    case quelmar::LoggerOptions::Run:
        break;
    }
    return QStringLiteral("%1 port=%2 period=%3 ms=%4%5%6 rotate=%7%8")
        .arg(o.files.join(','), o.port)
        .arg(o.period)
        .arg(o.durationMs)
        .arg(o.clear ? " clear" : "", o.append ? " append" : "")
        .arg(int(o.log.rotation))
        .arg(o.log.clock ? " clock" : "")
        + (o.mqtt ? QStringLiteral(" mqtt=%1:%2 id=%3 every=%4 alive=%5 client=%6 topic=%7%8%9").arg(o.broker.host).arg(o.broker.port).arg(o.broker.id)
                        .arg(o.broker.period).arg(o.broker.keepAlive).arg(o.broker.clientId, o.broker.base, o.broker.tls ? " tls" : "", o.broker.remove ? " remove" : "")
                  : QString())
        + (o.listenPort >= 0 ? QStringLiteral(" listen=%1 %2 cents=%3").arg(o.listenAddress).arg(o.listenPort).arg(o.cents) : QString());
}

} // namespace

class tst_Logger : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(dir.path()));
        for (const char *tariff : {"night.txt\n# day and night\n07:00-23:00 30\n23:00-07:00 10", "gap.txt\n07:00-23:00 30\n23:00-05:00 10",
                                   "over.txt\n07:00-23:00 30\n22:00-07:00 10", "bad.txt\n7-23 30", "day.txt\n00:00-07:00 10\n07:00-24:00 30"}) {
            const QString text = tariff;
            QFile file(text.section('\n', 0, 0));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text.section('\n', 1).toUtf8()) > 0);
        }
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("parsed");
        const QString badDuration = "error: --duration must be seconds, or a number with s, m, h or d";
        const QString badPeriod = "error: --period must be a whole number from 1 to 99";
        QTest::newRow("defaults") << QStringList{"log.csv"} << "log.csv port=ttyS3 period=1 ms=0 rotate=0";
        QTest::newRow("everything") << QStringList{"--port", "ttyUSB0", "--period", "99", "--clear", "--append", "-"}
                                    << "- port=ttyUSB0 period=99 ms=0 clear append rotate=0";
        QTest::newRow("seconds") << QStringList{"--duration", "90", "x"} << "x port=ttyS3 period=1 ms=90000 rotate=0";
        QTest::newRow("s") << QStringList{"--duration", "90s", "x"} << "x port=ttyS3 period=1 ms=90000 rotate=0";
        QTest::newRow("m") << QStringList{"--duration", "15m", "x"} << "x port=ttyS3 period=1 ms=900000 rotate=0";
        QTest::newRow("h") << QStringList{"--duration", "2h", "x"} << "x port=ttyS3 period=1 ms=7200000 rotate=0";
        QTest::newRow("d") << QStringList{"--duration", "3d", "x"} << "x port=ttyS3 period=1 ms=259200000 rotate=0";
        QTest::newRow("nine digits of days") << QStringList{"--duration", "999999999d", "x"}
                                             << "x port=ttyS3 period=1 ms=86399999913600000 rotate=0";
        QTest::newRow("ten digits") << QStringList{"--duration", "1234567890", "x"} << badDuration;
        QTest::newRow("unknown unit") << QStringList{"--duration", "5w", "x"} << badDuration;
        QTest::newRow("unit alone") << QStringList{"--duration", "m", "x"} << badDuration;
        QTest::newRow("sign") << QStringList{"--duration", "+5", "x"} << badDuration;
        QTest::newRow("period 1") << QStringList{"--period", "1", "x"} << "x port=ttyS3 period=1 ms=0 rotate=0";
        QTest::newRow("period 0") << QStringList{"--period", "0", "x"} << badPeriod;
        QTest::newRow("period 100") << QStringList{"--period", "100", "x"} << badPeriod;
        QTest::newRow("period 1.5") << QStringList{"--period", "1.5", "x"} << badPeriod;
        QTest::newRow("no file") << QStringList{} << "error: give exactly one FILE, or --mqtt";
        QTest::newRow("nothing remembered") << QStringList{"x"} << "error: no --port given and none remembered";
        QTest::newRow("two files") << QStringList{"a", "b"} << "error: give exactly one FILE, or --mqtt";
        QTest::newRow("empty port") << QStringList{"--port", "", "x"} << "error: --port needs a port name";
        QTest::newRow("unknown option") << QStringList{"--colour", "x"} << "error: Unknown option 'colour'.";
        QTest::newRow("weekly with clock") << QStringList{"--rotate", "weekly", "--clock", "x"} << "x port=ttyS3 period=1 ms=0 rotate=2 clock";
        QTest::newRow("rotate hourly") << QStringList{"--rotate", "hourly", "x"} << "error: --rotate must be daily, weekly or monthly";
        QTest::newRow("report") << QStringList{"--report", "--cents", "30.5", "--csv", "a", "b"} << "report a,b by=0 -..- cents=30.5 standing=-1 csv";
        QTest::newRow("report, a free supply") << QStringList{"--report", "--cents", "0", "a"} << "report a by=0 -..- cents=0 standing=-1";
        QTest::newRow("report, negative tariff") << QStringList{"--report", "--cents", "-1", "a"}
                                                 << "error: --cents must be a number of cents per kWh, 0 or more";
        QTest::newRow("report, no logs") << QStringList{"--report"} << "error: give the logs to report on";
        QTest::newRow("report, logging options") << QStringList{"--report", "--clock", "a"} << "error: --report does not take --clock";
        QTest::newRow("by hour") << QStringList{"--report", "--by", "hour", "a"} << "error: --by must be day, week or month";
        QTest::newRow("by and hours") << QStringList{"--report", "--by", "day", "--hours", "a"} << "error: give --by or --hours, not both";
        QTest::newRow("no such date") << QStringList{"--report", "--to", "2026-02-29", "a"} << "error: --to must be a date such as 2026-03-29";
        QTest::newRow("from after to") << QStringList{"--report", "--from", "2026-03-02", "--to", "2026-03-01", "a"} << "error: --from must not be after --to";
        QTest::newRow("cents and tariff") << QStringList{"--report", "--cents", "1", "--tariff", "night.txt", "a"} << "error: give --cents or --tariff, not both";
        QTest::newRow("a span to 24:00") << QStringList{"--report", "--tariff", "day.txt", "a"} << "report a by=0 -..- cents=10/30 standing=-1";
        QTest::newRow("hours not covered") << QStringList{"--report", "--tariff", "gap.txt", "a"} << "error: --tariff gap.txt: no line prices 05:00 to 07:00";
        QTest::newRow("hours twice") << QStringList{"--report", "--tariff", "over.txt", "a"}
                                     << "error: --tariff over.txt: line 2 prices 22:00 again, which line 1 already does";
        QTest::newRow("tariff line") << QStringList{"--report", "--tariff", "bad.txt", "a"}
                                     << "error: --tariff bad.txt: line 1 is not a span of the day and cents per kWh, like \"07:00-23:00 30.5\": 7-23 30";
        QTest::newRow("negative standing charge") << QStringList{"--report", "--standing", "-5", "a"} << "error: --standing must be a number of cents per day, 0 or more";
        QTest::newRow("rotate to standard output") << QStringList{"--rotate", "daily", "-"} << "error: --rotate needs a file name, not -";
        QTest::newRow("tariff without report") << QStringList{"--cents", "30", "x"} << "error: --cents goes with --report or --listen";
        QTest::newRow("csv without report") << QStringList{"--csv", "--listen", "1", "x"} << "error: --csv goes with --report";
        const QString badListen = "error: --listen must be PORT or ADDRESS:PORT, the port 0 to 65535";
        for (const QStringList &row : {QStringList{"8080", "127.0.0.1 8080"}, {"localhost:0", "127.0.0.1 0"}, {"0.0.0.0:65535", "0.0.0.0 65535"},
                                       {"[::1]:80", "::1 80"}, {"65536", ""}, {"::1:80", ""}, {"host:http", ""}, {"+80", ""}, {"80 ", ""}})
            QTest::newRow(qPrintable("listen " + row[0])) << QStringList{"--listen", row[0], "--cents", "30", "x"}
                                                           << (row[1].isEmpty() ? badListen : "x port=ttyS3 period=1 ms=0 rotate=0 listen=" + row[1] + " cents=30");
        QTest::newRow("report, listen") << QStringList{"--report", "--listen", "1", "a"} << "error: --report does not take --listen";
        const QString mqtt = " port=ttyS3 period=1 ms=0 rotate=0 mqtt=hub:";
        const QString pair = "error: --mqtt-cert and --mqtt-key go together, with --mqtt-tls or --mqtt-cafile";
        QTest::newRow("mqtt, no file") << QStringList{"--mqtt", "hub", "--mqtt-id", "m-1"} << mqtt + "1883 id=m-1 every=10 alive=30 client=m-1 topic=quelmar";
        QTest::newRow("mqtt over TLS") << QStringList{"--mqtt", "hub", "--mqtt-cafile", "{pem}", "--mqtt-id", "m", "--mqtt-period", "3600", "--mqtt-keepalive", "3600", "x"}
                                       << "x" + mqtt + "8883 id=m every=3600 alive=3600 client=m topic=quelmar tls";
        QTest::newRow("system store, own topic and client") << QStringList{"--mqtt", "hub", "--mqtt-tls", "--mqtt-topic", "home/m", "--mqtt-client-id", "hub#7",
                                                                           "--mqtt-id", QString(128, 'a'), "--mqtt-cert", "{pem}", "--mqtt-key", "{pem}"}
                                                            << mqtt + "8883 id=" + QString(128, 'a') + " every=10 alive=30 client=hub#7 topic=home/m tls";
        QTest::newRow("CA not PEM") << QStringList{"--mqtt", "hub", "--mqtt-cafile", "/dev/null"} << "error: --mqtt-cafile /dev/null is not a certificate in PEM form";
        QTest::newRow("key with a passphrase") << QStringList{"--mqtt", "hub", "--mqtt-tls", "--mqtt-cert", "{pem}", "--mqtt-key", "{locked}"}
                                               << "error: --mqtt-key {locked} needs a passphrase; give a key without one";
        QTest::newRow("key alone") << QStringList{"--mqtt", "hub", "--mqtt-tls", "--mqtt-key", "{pem}"} << pair;
        QTest::newRow("certificate without TLS") << QStringList{"--mqtt", "hub", "--mqtt-cert", "{pem}", "--mqtt-key", "{pem}"} << pair;
        QTest::newRow("id of 129") << QStringList{"--mqtt", "hub", "--mqtt-id", QString(129, 'a')} << "error: --mqtt-id takes 1 to 128 letters, digits, _ and -";
        QTest::newRow("client id of 129") << QStringList{"--mqtt", "hub", "--mqtt-client-id", QString(129, 'a')}
                                          << "error: --mqtt-client-id takes 1 to 128 printable characters, no spaces";
        QTest::newRow("topic with #") << QStringList{"--mqtt", "hub", "--mqtt-topic", "a/#"} << "error: --mqtt-topic must be a topic without +, # or a leading or trailing /";
        QTest::newRow("remove, IPv6") << QStringList{"--mqtt", "[::1]", "--mqtt-id", "m", "--mqtt-remove"} << QString(mqtt).replace("hub", "::1") + "1883 id=m every=10 alive=30 client=m topic=quelmar remove";
        QTest::newRow("remove and log") << QStringList{"--mqtt", "hub", "--mqtt-remove", "x"}
                                        << "error: --mqtt-remove only removes the meter from the broker: give it no FILE and no logging options";
        for (const char *keepAlive : {"4", "3601"})
            QTest::newRow(keepAlive) << QStringList{"--mqtt", "hub", "--mqtt-keepalive", keepAlive} << "error: --mqtt-keepalive must be a whole number from 5 to 3600";
        QTest::newRow("mqtt period 0") << QStringList{"--mqtt", "hub", "--mqtt-period", "0"} << "error: --mqtt-period must be a whole number from 1 to 3600";
        QTest::newRow("mqtt period 3601") << QStringList{"--mqtt", "hub", "--mqtt-period", "3601"} << "error: --mqtt-period must be a whole number from 1 to 3600";
        QTest::newRow("a slash in the id") << QStringList{"--mqtt", "hub", "--mqtt-id", "a/b"} << "error: --mqtt-id takes 1 to 128 letters, digits, _ and -";
        QTest::newRow("mqtt option alone") << QStringList{"--mqtt-id", "m", "x"} << "error: --mqtt-id needs --mqtt";
        QTest::newRow("password file, no user") << QStringList{"--mqtt", "hub", "--mqtt-password-file", "night.txt"} << "error: --mqtt-password-file needs --mqtt-user";
        QTest::newRow("password on the command line") << QStringList{"--mqtt", "hub", "--mqtt-password", "pw"} << "error: Unknown option 'mqtt-password'.";
        QTest::newRow("--help") << QStringList{"--help", "--period", "0"} << "help";
        QTest::newRow("--version") << QStringList{"--version"} << "version";
    }
    // {pem} passes for a certificate and a key, {locked} is a key with a
    // passphrase.
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, parsed);
        QFile pem(dir.filePath("pem")), locked(dir.filePath("locked"));
        QVERIFY(pem.open(QIODevice::WriteOnly) && pem.write("-----BEGIN CERTIFICATE-----\n-----BEGIN PRIVATE KEY-----\n") > 0 && pem.flush());
        QVERIFY(locked.open(QIODevice::WriteOnly) && locked.write("-----BEGIN ENCRYPTED PRIVATE KEY-----\n") > 0 && locked.flush());
        args.replaceInStrings("{pem}", pem.fileName()).replaceInStrings("{locked}", locked.fileName());
        QCOMPARE(summary(quelmar::parseLoggerOptions(QStringList{"quelmar-log"} + args, [] { return QTest::currentDataTag() == QLatin1String("nothing remembered") ? QString() : QStringLiteral("ttyS3"); })),
                 parsed.replace("{locked}", locked.fileName()));
    }
};

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"

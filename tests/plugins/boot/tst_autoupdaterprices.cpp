// The price lists that the update data leaves in the local projects folder for the
// host plug-ins: the four formats byte for byte, which files an update data touches,
// names that JSON must escape, and files replaced whole.
#include <QtTest>

#include "debugcapture.h"
#include "testappfolder.h"
#include "updaterfixture.h"

#include <csignal>

#include <sys/resource.h>

namespace {

// The tests fill and check the folder through this one list, so a further price file has to be
// added here.
const QStringList kFiles = {"ghzprices.json", "priorityPrices.txt", "extracostrenderers.txt",
                            "extracostprograms.txt"};
// Not empty and unlike any generated list, so an untouched file can be told from an emptied or
// rewritten one.
const QByteArray kOld = "old\n";

// The marker keeps a file that is absent apart from one that is empty, which a plain empty result
// would not.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ghzprices.json for four prices and the renderer lines between its brackets.
QByteArray ghzPrices(const char *cpu, const char *cpuStep, const char *gpu, const char *gpuStep,
                     const QByteArray &renderers = QByteArray())
{
    // Prices are passed as text so that the rows fix the number format too, such as 1e-05.
    // "programs" stays empty here even when the data has programs; those go only to
    // extracostprograms.txt.
    return QByteArray("{\n\"cpu_price\":") + cpu + ",\n\"cpu_price_step\":" + cpuStep + ",\n\"gpu_price\":" + gpu
           + ",\n\"gpu_price_step\":" + gpuStep + ",\n\"programs\": [],\n\"renderers\":[\n" + renderers + "]}\n";
}

// Each price is three lines: name, value and an empty line, the last one included.
QByteArray priority(const char *cpu, const char *cpuStep, const char *gpu, const char *gpuStep)
{
    return QByteArray("cpu_price\n") + cpu + "\n\ncpu_price_step\n" + cpuStep + "\n\ngpu_price\n" + gpu
           + "\n\ngpu_price_step\n" + gpuStep + "\n\n";
}

using Files = QMap<QString, QByteArray>;

} // namespace

// The macro cannot take a type with a comma, hence the alias. It must stand at global scope and
// before the first use of Files as a column.
Q_DECLARE_METATYPE(Files)

class TestAutoUpdaterPrices : public QObject
{
    Q_OBJECT
private slots:
    void exampleMatchesGoldenFiles();
    void whatEachUpdateDataWrites_data();
    void whatEachUpdateDataWrites();
    void namesAreEscapedForJson();
    void namesLoseEveryLineBreak();
    void writeTextLinesToFile();
    void failedWritesLeaveOldFiles();
};

// The data has prices only, so this also shows that they are handled without any plug-in lists.
void TestAutoUpdaterPrices::exampleMatchesGoldenFiles()
{
    UpdaterFixture f;
    f.updater.updateDataSlot(UpdaterFixture::json(R"({"ghz_prices": {
        "cpu_price": 0.5, "cpu_price_step": 0.1, "gpu_price": 1.0, "gpu_price_step": 0.25,
        "renderers": [{"name": "Arnold", "price": 1.5}, {"name": "V-Ray", "price": 2}]}})"));
    for (const QString &name : {"ghzprices.json", "priorityPrices.txt", "extracostrenderers.txt"}) {
        QFile golden(TestAppFolder::dataPath("boot/prices/" + name));
        QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
        QCOMPARE(readAll(f.projectsFile(name)), golden.readAll());
    }
    // A list whose key is absent from the data is not created, not even as an empty file.
    QVERIFY(!QFile::exists(f.projectsFile("extracostprograms.txt")));
    // Nothing is left beside them.
    QCOMPARE(QDir(f.settings.localProjectsFolder).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void TestAutoUpdaterPrices::whatEachUpdateDataWrites_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Files>("files"); // the files that change; the others keep kOld

    // In this row and the next two no file is touched: the prices must be an object with something
    // in it.
    QTest::newRow("no prices") << QByteArray("{}") << Files();
    QTest::newRow("empty prices") << QByteArray(R"({"ghz_prices": {}})") << Files();
    QTest::newRow("prices not an object") << QByteArray(R"({"ghz_prices": [0.5]})") << Files();
    // One known price is enough to write both price files, with 0 for the missing ones. The
    // renderer and program lists stay as they were.
    QTest::newRow("only cpu_price")
        << QByteArray(R"({"ghz_prices": {"cpu_price": 0.5}})")
        << Files{{"ghzprices.json", ghzPrices("0.5", "0", "0", "0")},
                 {"priorityPrices.txt", priority("0.5", "0", "0", "0")}};
    // An empty array is a statement that there are none, so the old renderer list is emptied
    // rather than kept.
    QTest::newRow("renderers empty")
        << QByteArray(R"({"ghz_prices": {"gpu_price": 3, "renderers": []}})")
        << Files{{"ghzprices.json", ghzPrices("0", "0", "3", "0")},
                 {"priorityPrices.txt", priority("0", "0", "3", "0")},
                 {"extracostrenderers.txt", ""}};
    // null counts as absent, unlike the empty array: the old renderer list stays.
    QTest::newRow("renderers null")
        << QByteArray(R"({"ghz_prices": {"gpu_price": 3, "renderers": null}})")
        << Files{{"ghzprices.json", ghzPrices("0", "0", "3", "0")},
                 {"priorityPrices.txt", priority("0", "0", "3", "0")}};
    // Any other wrong type counts as present but without elements, so the list is emptied.
    QTest::newRow("renderers not an array")
        << QByteArray(R"({"ghz_prices": {"gpu_price": 3, "renderers": "Arnold"}})")
        << Files{{"ghzprices.json", ghzPrices("0", "0", "3", "0")},
                 {"priorityPrices.txt", priority("0", "0", "3", "0")},
                 {"extracostrenderers.txt", ""}};
    // Elements are never dropped: three go in and three come out, with an empty name or 0 where a
    // value is missing or has the wrong type, like the price "2". This keeps the name and price
    // lines of the text list in pairs.
    QTest::newRow("a price missing, an element no object")
        << QByteArray(R"({"ghz_prices": {"cpu_price": 1, "renderers": [{"name": "Arnold"}, 5, {"price": "2"}]}})")
        << Files{{"ghzprices.json",
                  ghzPrices("1", "0", "0", "0",
                            "{\"name\": \"Arnold\",\n\"price\": 0}\n,\n{\"name\": \"\",\n\"price\": 0}\n,\n"
                            "{\"name\": \"\",\n\"price\": 0}\n")},
                 {"priorityPrices.txt", priority("1", "0", "0", "0")},
                 {"extracostrenderers.txt", "Arnold\n0\n\n0\n\n0\n"}};
    // Numbers are written with six significant digits, so 1234567 becomes 1.23457e+06 and 2.0
    // becomes 2. The step sent as the text "0.5" counts as 0.
    QTest::newRow("1234567 in every file")
        << QByteArray(R"({"ghz_prices": {"cpu_price": 1234567, "cpu_price_step": 0.00001, "gpu_price": 2.0,
                      "gpu_price_step": "0.5",
                      "renderers": [{"name": "Redshift", "price": 1234567}],
                      "programs": [{"name": "max", "price": 1234567}]}})")
        << Files{{"ghzprices.json",
                  ghzPrices("1.23457e+06", "1e-05", "2", "0", "{\"name\": \"Redshift\",\n\"price\": 1.23457e+06}\n")},
                 {"priorityPrices.txt", priority("1.23457e+06", "1e-05", "2", "0")},
                 {"extracostrenderers.txt", "Redshift\n1.23457e+06\n"},
                 {"extracostprograms.txt", "max\n1.23457e+06\n"}};
    QTest::newRow("programs without renderers")
        << QByteArray(R"({"ghz_prices": {"cpu_price": 0.5,
                      "programs": [{"name": "max", "price": 0.5}, {"name": "Cinema 4D", "price": 0.75}]}})")
        << Files{{"ghzprices.json", ghzPrices("0.5", "0", "0", "0")},
                 {"priorityPrices.txt", priority("0.5", "0", "0", "0")},
                 {"extracostprograms.txt", "max\n0.5\nCinema 4D\n0.75\n"}};
}

void TestAutoUpdaterPrices::whatEachUpdateDataWrites()
{
    QFETCH(QByteArray, data);
    QFETCH(Files, files);
    UpdaterFixture f;
    // All four files exist beforehand, so the test can tell replaced files from those left alone.
    for (const QString &name : kFiles)
        QVERIFY(f.base.folder.writeFile("projects/" + name, kOld));
    const QJsonDocument document = QJsonDocument::fromJson(data);
    QVERIFY(document.isObject());

    DebugCapture capture;
    f.updater.updateDataSlot(document.object());

    // A file that the row does not name falls back to kOld and so must be unchanged.
    for (const QString &name : kFiles)
        QCOMPARE(readAll(f.projectsFile(name)), files.value(name, kOld));
    // An emptied file is reported as nothing to write.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString line = "could not write price list file or nothing to write " + f.projectsFile(it.key());
        QCOMPARE(capture.lines().contains(line), it.value().isEmpty());
    }
}

void TestAutoUpdaterPrices::namesAreEscapedForJson()
{
    // The closing backslash would swallow the quote after the name if it were not escaped. The
    // other names cover quotes, control characters, text beyond ASCII and the empty name.
    const QStringList names = {"Ar\"nold", "back\\slash\\", "line\nbreak\r", "tab\tand\x01", "Öctane ✓", ""};
    QJsonArray renderers;
    // Prices 0.5, 1.5 and so on tie each name to its position.
    for (int i = 0; i < names.size(); ++i)
        renderers.append(QJsonObject{{"name", names.at(i)}, {"price", i + 0.5}});
    UpdaterFixture f;
    f.updater.updateDataSlot(QJsonObject{{"ghz_prices", QJsonObject{{"renderers", renderers}}}});

    const QByteArray bytes = readAll(f.projectsFile("ghzprices.json"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Parsing comes first: one badly escaped name would make the whole file unreadable, and the
    // message then shows its bytes.
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + "\n" + bytes));
    const QJsonArray read = document.object().value("renderers").toArray();
    QCOMPARE(read.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(read.at(i).toObject().value("name").toString(), names.at(i));
        QCOMPARE(read.at(i).toObject().value("price").toDouble(), i + 0.5);
    }
    // Only the names change; the layout stays.
    QVERIFY(bytes.contains("\n{\"name\": \"Ar\\\"nold\",\n\"price\": 0.5}\n,\n"));
    QVERIFY(bytes.contains("{\"name\": \"back\\\\slash\\\\\",\n"));
    QVERIFY(bytes.contains("{\"name\": \"line\\nbreak\\r\",\n"));
    QVERIFY(bytes.contains("{\"name\": \"tab\\tand\\u0001\",\n"));
    QVERIFY(bytes.contains(QString("{\"name\": \"Öctane ✓\",\n").toUtf8()));
    // The plain text list keeps the names as sent, without line breaks of any kind: a
    // name with one would start a new name/price pair.
    QVERIFY(readAll(f.projectsFile("extracostrenderers.txt"))
                .startsWith("Ar\"nold\n0.5\nback\\slash\\\n1.5\nlinebreak\n2.5\n"));
}

void TestAutoUpdaterPrices::namesLoseEveryLineBreak()
{
    // Covers the separators that a check for \n and \r alone would miss. The null character is
    // added as a QChar because inside the literal it would end the text early.
    const QString name = QString::fromUtf8("Red\u2028shift\u0085GPU") + QChar(0) + QStringLiteral("\v\f!");
    UpdaterFixture f;
    f.updater.updateDataSlot(QJsonObject{
        {"ghz_prices", QJsonObject{{"renderers", QJsonArray{QJsonObject{{"name", name}, {"price", 2}}}}}}});
    QCOMPARE(readAll(f.projectsFile("extracostrenderers.txt")), QByteArray("RedshiftGPU!\n2\n"));
}

void TestAutoUpdaterPrices::writeTextLinesToFile()
{
    UpdaterFixture f;
    const QString path = f.projectsFile("list.txt");
    QVERIFY(f.base.folder.writeFile("projects/list.txt", "a longer old content\n"));

    // The new text is shorter than the old, so any remainder would show. An empty string in the
    // list gives an empty line.
    QVERIFY(f.updater.writeTextLinesToFile(path, {"eins", "", "zwei ü"}));
    QCOMPARE(readAll(path), QByteArray("eins\n\nzwei \xc3\xbc\n"));

    DebugCapture capture;
    // For an empty list false does not mean that nothing happened: the file has been emptied.
    QVERIFY(!f.updater.writeTextLinesToFile(path, {}));
    QCOMPARE(readAll(path), QByteArray());
    QVERIFY(capture.lines().contains("could not write price list file or nothing to write " + path));

    // A folder that is gone: false, nothing made.
    const QString gone = f.projectsFile("gone/list.txt");
    QVERIFY(!f.updater.writeTextLinesToFile(gone, {"x"}));
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(!QFileInfo::exists(f.projectsFile("gone")));
}

void TestAutoUpdaterPrices::failedWritesLeaveOldFiles()
{
    UpdaterFixture f;
    for (const QString &name : kFiles)
        QVERIFY(f.base.folder.writeFile("projects/" + name, kOld));

    // Every file of this process stops at 8 bytes (a full disk, but also for the superuser).
    rlimit before{};
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Even the shortest new list is too long: "Arnold", 1 and their line ends take 9 bytes.
    small.rlim_cur = 8;
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the updater can handle, so it has to be set before the limit.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QSignalSpy uploads(&f.updater, &AutoUpdater::UploadJobSignal);
    f.updater.updateDataSlot(UpdaterFixture::json(R"({"ghz_prices": {"cpu_price": 1,
        "renderers": [{"name": "Arnold", "price": 1}], "programs": [{"name": "Cinema 4D", "price": 1}]}})"));
    // The result is only stored here, since a failing check would leave the function with the
    // limit still in force for all later tests and their output.
    const bool direct = f.updater.writeTextLinesToFile(f.projectsFile("ghzprices.json"), {"a line of some length"});
    // The limit goes back before the handler, so that no write can meet the small limit with the
    // default handler.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previousHandler);

    QVERIFY(!direct);
    for (const QString &name : kFiles)
        QCOMPARE(readAll(f.projectsFile(name)), kOld);
    // No temporary file is left beside them.
    QCOMPARE(QDir(f.settings.localProjectsFolder).entryList(QDir::Files | QDir::Hidden).size(), kFiles.size());
    // Failed price lists do not stop the handling of the update data: the signal is still sent,
    // exactly once.
    QCOMPARE(uploads.count(), 1);
}

QTEST_MAIN(TestAutoUpdaterPrices)
#include "tst_autoupdaterprices.moc"

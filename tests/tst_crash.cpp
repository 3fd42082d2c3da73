// Power cuts during a save in place, on real xfs, ext4 and btrfs disks (images
// on loop devices, each run in a mount namespace of its own, so mounts and
// loop devices go with it): the file reads as the old or the new settings,
// never a mix; and a save by rename keeps the file in its xfs project.
#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"
#include "TestFiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// Old and new differ in every setting, the ROM path too, and the new file is
// the shorter: a cut of the old file at the new length loses old settings.
void oldSettings(ModelHolders &holders)
{
    holders.list("cmbDDS").setText("Video Memory");
    holders.list("cmbFSR").setText("320x240");
    holders.list("cmbFSCD").setText("16 bpp");
    holders.list("cmbRR").setText("60 Hz");
    holders.list("cmbSSR").setText("22050 Hz");
    holders.list("cmbSL").setText("3");
    for (const char *flag : {"chkStretch", "chk3Buffer", "chkSL", "chkLowInt", "chkFlkr", "chkBASS", "chkASS", "chkInp"})
        holders.flag(flag).setState(1);
    holders.text("txtRP").setBytes("/home/someone/the old folder of rom sets, named at some length/");
}

void newSettings(ModelHolders &holders)
{
    holders.list("cmbDDS").setText("System Memory");
    holders.list("cmbFSR").setText("800x600");
    holders.list("cmbFSCD").setText("32 bpp");
    holders.list("cmbRR").setText("75 Hz");
    holders.list("cmbSSR").setText("44100 Hz");
    holders.list("cmbSL").setText("12");
    holders.text("txtRP").setBytes("/roms/");
}

QByteArray rendered(void (*settings)(ModelHolders &))
{
    ModelHolders holders;
    settings(holders);
    return renderSettings(holders).text;
}

// New settings longer than the old file (its settings alone): a ROM path of
// a thousand bytes.
QByteArray renderedLonger()
{
    ModelHolders holders;
    newSettings(holders);
    holders.text("txtRP").setBytes("/roms/" + QByteArray(1000, 'n') + "/");
    return renderSettings(holders).text;
}

// The old file, of a given size: its settings at the start, comments, and
// two of them again in its last bytes (so a new start with an old end reads
// as a mix).
QByteArray oldFile(qsizetype size)
{
    const QByteArray head = rendered(oldSettings);
    const QByteArray tail = "bDtoStretch 1\r\nnVidWidth 320\r\n";
    QByteArray middle;
    while (middle.size() < size - head.size() - tail.size())
        middle += "// an old comment that makes the file longer\r\n";
    middle.truncate(size - head.size() - tail.size() - 2);
    return head + middle + "\r\n" + tail;
}

// The settings that text gives a fresh window, as changedHolders says.
QString readAs(const QByteArray &text)
{
    ModelHolders holders;
    SettingsParser parser(holders);
    parser.feed(text.constData(), std::size_t(text.size()));
    parser.finish();
    return changedHolders(holders);
}

// Runs a script as root in a mount namespace of its own; its output, or
// nothing with the failure recorded.
struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

Run runPrivately(const QString &script, const QStringList &arguments, const char *what)
{
    QProcess child;
    child.start("unshare", QStringList{"--mount", "--propagation", "private", "sh", "-ec", script, "sh"} + arguments);
    Run run;
    if (!child.waitForFinished(25000)) {
        child.kill();
        child.waitForFinished(5000);
        run.errors = QStringLiteral("%1 did not end in 25 s").arg(QLatin1StringView(what));
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    run.errors = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
    return run;
}

} // namespace

class tst_crash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { scratchFolder.reset(); }
    void lastValueWins_data();
    void lastValueWins();
    void powerCutInPlace_data();
    void powerCutInPlace();
    void projectIdKept_data();
    void projectIdKept();

private:
    bool loopDevices = false;
    QString noLoopDevices;
    // Made when the suite runs, not when it merely lists its cases.
    std::unique_ptr<QTemporaryDir> scratchFolder;
    QString inScratch(const QString &name) const { return scratchFolder->filePath(name); }
    QString image(const QString &fileSystem) const { return inScratch(fileSystem + ".img"); }
};

// Images of each file system, sparse, in a scratch folder that goes with the
// suite. Without root or a free loop device the disk rows cannot run, and
// say so.
void tst_crash::initTestCase()
{
    scratchFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(scratchFolder->isValid());
    if (::geteuid() != 0) {
        noLoopDevices = QStringLiteral("no loop device without root; these cases run in CI, which runs as root");
        return;
    }
    QProcess probe;
    probe.start("losetup", {"-f"});
    QVERIFY2(probe.waitForFinished(10000), "losetup -f did not end in 10 s");
    if (probe.exitCode() != 0) {
        noLoopDevices = "no free loop device: " + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        return;
    }
    loopDevices = true;
    // Each file system's smallest: xfs takes no less than 300 MB, btrfs no
    // less than 114 MB.
    const QList<std::pair<QString, qint64>> sizes = {{"xfs", 300}, {"ext4", 32}, {"btrfs", 128}};
    for (const auto &[fileSystem, megabytes] : sizes) {
        const QString mkfs = QStandardPaths::findExecutable("mkfs." + fileSystem, {"/usr/sbin", "/sbin"});
        QVERIFY2(!mkfs.isEmpty(), qPrintable("mkfs." + fileSystem + " is missing (scripts/test-packages.txt has it)"));
        QFile sparse(image(fileSystem));
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(megabytes * 1024 * 1024));
        sparse.close();
        QProcess make;
        make.start(mkfs, {"-q", image(fileSystem)});
        QVERIFY2(make.waitForFinished(20000), qPrintable("mkfs." + fileSystem + " still runs after 20 s"));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    }
    QVERIFY(QDir().mkdir(inScratch("disk")));
    // Another user saves on a disk too: it must reach it.
    QVERIFY(QFile::setPermissions(scratchFolder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ExeGroup | QFile::ExeOther));
}

// What the in-place order stands on: a key's last value wins, for every
// setting, the text one too, whatever comes before it.
void tst_crash::lastValueWins_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray before = oldFile(3000), after = rendered(newSettings);
    QTest::newRow("new after old") << before + "\n\n" + after;
    QTest::newRow("new after old cut mid-line") << before.first(1000) + "\n" + after;
    QTest::newRow("new after new padded") << after + QByteArray(3000, '\n') + after;
}

void tst_crash::lastValueWins()
{
    QFETCH(QByteArray, text);
    const QString expected = readAs(rendered(newSettings));
    // Every setting differs between the two (the new flags are all clear,
    // so only its lists and path show), so every one is tested.
    const QStringList old = readAs(oldFile(3000)).split("; ");
    QCOMPARE(old.size(), 15);
    for (const QString &setting : expected.split("; "))
        QVERIFY2(!old.contains(setting), qPrintable(setting));
    QCOMPARE(readAs(text), expected);
}

// A power cut at each step of a rewrite in place (the file has a second hard
// link), with the file system's writes in an order of the test's choice: the
// file's first, middle or last page pushed to the disk before, another program's
// fsync, then a shutdown that drops the log. Mounted again, the file reads
// as the old settings or the new ones, whole; after the last sync, the new.
void tst_crash::powerCutInPlace_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("options"); // mount's
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("push");
    const QList<std::pair<QString, QString>> disks = {
        {"xfs", ""}, {"ext4", "data=writeback"}, {"ext4", "data=ordered"}, {"ext4", "data=journal"}, {"btrfs", ""}};
    // Pages pushed where a step left some unsynced: the file's first, the
    // one that held the old file's last byte, its last.
    const QList<std::pair<QString, QString>> moments = {
        {"appended", "none"},         {"appended", "first"},    {"appended", "old-end"},
        {"appended", "last"},         {"append-synced", "none"}, {"overwritten", "none"},
        {"overwritten", "first"},     {"overwritten", "old-end"}, {"overwritten", "last"},
        {"overwrite-synced", "none"}, {"cut", "none"},           {"cut-synced", "none"}};
    for (const auto &[fileSystem, options] : disks) {
        for (const int size : {3000, 64 * 1024, 0}) {
            for (const auto &[step, push] : moments) {
                const QString name = QStringLiteral("%1%2, %3, %4, %5 pushed")
                                         .arg(fileSystem, options.isEmpty() ? "" : " " + options,
                                              size > 0 ? QStringLiteral("%1 bytes old").arg(size)
                                                       : QStringLiteral("old shorter than new"),
                                              step, push == "none" ? "no page" : push + " page");
                QTest::newRow(qPrintable(name)) << fileSystem << options << size << step << push;
            }
        }
    }
}

void tst_crash::powerCutInPlace()
{
    QFETCH(QString, fileSystem);
    QFETCH(QString, options);
    QFETCH(int, oldSize);
    QFETCH(QString, step);
    QFETCH(QString, push);
    if (!loopDevices)
        QSKIP(qPrintable(noLoopDevices));
    // 0: the old file is shorter than the new one.
    const QByteArray before = oldSize > 0 ? oldFile(oldSize) : rendered(oldSettings);
    const QByteArray after = oldSize > 0 ? rendered(newSettings) : renderedLonger();
    QVERIFY(oldSize > 0 ? after.size() < before.size() : after.size() > before.size());
    QVERIFY(putFile(inScratch("old.ini"), before) && putFile(inScratch("new.ini"), after));
    QFile::remove(inScratch("after.ini"));

    const QString script = QStringLiteral(
        "image=$1 disk=$2 options=$3 helper=$4 old=$5 new=$6 step=$7 push=$8 out=$9\n"
        "mount -o loop${options:+,$options} \"$image\" \"$disk\"\n"
        "rm -rf \"$disk/save\"\n"
        "mkdir \"$disk/save\"\n"
        "disk=$disk/save\n"
        // In pages of their own in memory, as a file written a page at a
        // time is: one page of it can reach the disk without the others.
        "dd if=\"$old\" of=\"$disk/velmora.ini\" bs=4096 status=none\n"
        "ln \"$disk/velmora.ini\" \"$disk/second-link.ini\"\n"
        "sync -f \"$disk/velmora.ini\"\n"
        "\"$helper\" \"$disk/velmora.ini\" \"$new\" \"$step\" \"$push\" \"$disk/other\" || { code=$?; umount \"$2\"; exit $code; }\n"
        "umount \"$2\"\n"
        "mount -o loop${options:+,$options} \"$image\" \"$2\"\n"
        "cp \"$disk/velmora.ini\" \"$out\"\n"
        "umount \"$2\"\n");
    const Run run = runPrivately(script,
                                 {image(fileSystem), inScratch("disk"), options, CRASH_SAVE, inScratch("old.ini"),
                                  inScratch("new.ini"), step, push, inScratch("after.ini")},
                                 "the crashed save and the mounts around it");
    QVERIFY2(run.exitCode != 5, qPrintable("the save never reached " + step + ": " + run.output + run.errors));
    // Older kernels' btrfs has no shutdown: its power cannot be cut here.
    if (run.exitCode == 7 && fileSystem == "btrfs")
        QSKIP(qPrintable("this kernel cannot shut btrfs down (FS_IOC_SHUTDOWN): " + run.errors));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    const QString seen = readAs(fileBytes(inScratch("after.ini")));
    const QString oldRead = readAs(before), newRead = readAs(after);
    qInfo("the file read as %s", seen == oldRead ? "old" : seen == newRead ? "new" : "neither");
    if (step == "cut-synced") // the save's last sync: the new bytes alone, byte for byte
        QCOMPARE(fileBytes(inScratch("after.ini")), after);
    else
        QVERIFY2(seen == oldRead || seen == newRead,
                 qPrintable(QStringLiteral("neither old nor new: %1\nold: %2\nnew: %3").arg(seen, oldRead, newRead)));
}

// A save keeps the file's project id (xfs's project quota): by rename, the
// temporary file gets it; where it cannot, the save goes in place, which
// keeps it.
void tst_crash::projectIdKept_data()
{
    QTest::addColumn<bool>("secondLink");
    QTest::addColumn<QString>("saver"); // root; user: the file's and folder's owner, uid 65534;
                                        // namespace: root in a user namespace of its own
    QTest::addColumn<QString>("inode");  // the file's after the save
    QTest::newRow("by rename") << false << "root" << "replaced";
    QTest::newRow("by rename, by its own user") << false << "user" << "replaced";
    // Only the first user namespace may set a project id: in another, the
    // rename would lose it, so the file is rewritten in place.
    QTest::newRow("in a user namespace: in place") << false << "namespace" << "same inode";
    QTest::newRow("second link: in place") << true << "root" << "same inode";
}

void tst_crash::projectIdKept()
{
    QFETCH(bool, secondLink);
    QFETCH(QString, saver);
    QFETCH(QString, inode);
    if (!loopDevices)
        QSKIP(qPrintable(noLoopDevices));
    const QString script = QStringLiteral(
        "image=$1 disk=$2 helper=$3 link=$4 saver=$5\n"
        "mount -o loop \"$image\" \"$disk\"\n"
        "rm -rf \"$disk/save\"\n"
        "mkdir \"$disk/save\"\n"
        "file=$disk/save/velmora.ini\n"
        "printf 'previous settings\\r\\n' > \"$file\"\n"
        "[ \"$link\" = 0 ] || ln \"$file\" \"$disk/save/second-link.ini\"\n"
        "xfs_io -c 'chproj 42' \"$file\"\n"
        "before=$(stat -c %i \"$file\")\n"
        "case $saver in\n"
        "user) chown -R 65534:65534 \"$disk/save\"\n"
        "      setpriv --reuid=65534 --regid=65534 --clear-groups \"$helper\" \"$file\";;\n"
        "namespace) unshare --user --map-root-user \"$helper\" \"$file\";;\n"
        "*) \"$helper\" \"$file\";;\n"
        "esac\n"
        "xfs_io -c lsproj \"$file\"\n"
        "[ \"$(stat -c %i \"$file\")\" != \"$before\" ] && echo replaced || echo 'same inode'\n"
        "umount \"$disk\"\n");
    const Run run = runPrivately(script, {image("xfs"), inScratch("disk"), SAVE_HELPER, secondLink ? "1" : "0",
                                           saver},
                                 "the save on an xfs disk");
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(run.output.split('\n'),
             QStringList({"saved", "projid = 42", inode}));
}

QTEST_GUILESS_MAIN(tst_crash)
#include "tst_crash.moc"

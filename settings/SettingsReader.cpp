// The reader: the file, read in pieces, and the values its items give the
// holders. Splitting the text into items is the scanner's job, finding an
// item's row and value the row index's.
#include "SettingsReader.h"

#include "EmptyPath.h"
#include "ItemScanner.h"
#include "RowIndex.h"
#include "SettingsTable.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row's holder, and the last value read for it that the holder does not
// show yet. Widgets are slow to change, so a load keeps only the latest value
// per setting and hands it over when the window is about to be seen.
struct BoundRow
{
    ListHolder *list = nullptr;
    FlagHolder *flag = nullptr;
    TextHolder *text = nullptr;
    int pendingChoice = -1;
    int pendingFlag = -1;
    bool hasPendingText = false;
    QByteArray pendingText;
};

std::vector<BoundRow> bindRows(Holders &holders, std::span<const Setting> table)
{
    std::vector<BoundRow> bound(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Setting &setting = table[i];
        switch (setting.kind) {
        case HolderKind::List: bound[i].list = &holders.list(setting.holder); break;
        case HolderKind::Flag: bound[i].flag = &holders.flag(setting.holder); break;
        case HolderKind::Text: bound[i].text = &holders.text(setting.holder); break;
        }
    }
    return bound;
}

// Blanks after a list or flag value are what hand editing leaves; they never
// make another value. (A ROM path keeps its blanks: they may be its own.)
QByteArrayView withoutTrailingBlanks(QByteArrayView tail)
{
    while (!tail.isEmpty() && (tail.back() == ' ' || tail.back() == '\t'))
        tail.chop(1);
    return tail;
}


} // namespace

struct SettingsParser::Private final : ItemScanner::Sink
{
    Private(CheckedTable table, std::vector<BoundRow> rows, LoadPump *pump)
        : table(std::move(table)), index(this->table.index()), rows(std::move(rows)), pump(pump), scanner(index, *this)
    {
    }

    // Notes the value an item gives its row's setting, if it gives one.
    void take(int row, QByteArrayView item) override
    {
        BoundRow &target = rows[std::size_t(row)];
        const QByteArrayView tail = item.sliced(index.keyLength(row));
        switch (index.kind(row)) {
        case HolderKind::List:
            if (const int choice = index.choiceOf(row, withoutTrailingBlanks(tail)); choice >= 0)
                target.pendingChoice = choice;
            break;
        case HolderKind::Flag:
            target.pendingFlag = unchecked.equals(withoutTrailingBlanks(tail)) ? 0 : 1;
            break;
        case HolderKind::Text:
            // The key, then one separating character, then the path. The bare
            // key means an empty path.
            target.hasPendingText = true;
            target.pendingText.resize(0); // keeps the buffer
            if (!tail.isEmpty())
                target.pendingText.append(tail.sliced(1));
            break;
        }
    }

    // Hands every pending value to its holder.
    void flush()
    {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            BoundRow &row = rows[i];
            if (row.pendingChoice >= 0)
                row.list->setText(QString::fromLatin1(table.rows()[i].choices[std::size_t(row.pendingChoice)].shown));
            if (row.pendingFlag >= 0)
                row.flag->setState(row.pendingFlag);
            if (row.hasPendingText)
                row.text->setBytes(row.pendingText);
            row.pendingChoice = -1;
            row.pendingFlag = -1;
            row.hasPendingText = false;
        }
    }

    const PreparedText unchecked{" 0"}; // the one value text that unchecks a flag; any other checks it
    const CheckedTable table; // holds the index
    const RowIndex &index;
    std::vector<BoundRow> rows;
    LoadPump *pump;
    ItemScanner scanner;
    bool stopped = false;
};

SettingsParser::SettingsParser(Holders &holders, LoadPump *pump, CheckedTable table)
{
    std::vector<BoundRow> rows = bindRows(holders, table.rows());
    d = std::make_unique<Private>(std::move(table), std::move(rows), pump);
}

SettingsParser::~SettingsParser() = default;

void SettingsParser::feed(const char *data, std::size_t size)
{
    if (d->stopped)
        return;
    d->scanner.scan(data, size);
    if (d->pump && d->pump->due()) {
        d->flush();
        d->stopped = !d->pump->run();
    }
}

bool SettingsParser::stopped() const
{
    return d->stopped;
}

void SettingsParser::finish()
{
    if (!d->stopped)
        d->scanner.finish();
    d->flush();
}

std::size_t SettingsParser::items() const
{
    return d->scanner.items();
}

void SettingsParser::abandon()
{
    d->stopped = true;
    d->flush();
}

namespace {

// What a read() takes: a piece is read in well under a millisecond, so the
// pump, asked after each, keeps its rhythm, and a long file costs few calls.
constexpr std::size_t pieceSize = 64 * 1024;

// Opens native for reading if it names a regular file: the descriptor and
// what it is, or -1 with the reason in refusal.
int openRegularFile(const QByteArray &native, struct stat &info, FileOutcome &refusal)
{
    // Non-blocking, so that opening a FIFO cannot hang the window; anything but
    // a regular file is refused before a byte is read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all; say what it is, not ENXIO.
        struct stat info {};
        const bool socket = ::stat(native.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
        refusal = socket ? FileOutcome::notRegularFile() : FileOutcome::fromErrno(error);
        return -1;
    }
    if (::fstat(fd, &info) != 0)
        refusal = FileOutcome::fromErrno(errno);
    else if (S_ISDIR(info.st_mode))
        refusal = FileOutcome::fromErrno(EISDIR);
    else if (!S_ISREG(info.st_mode))
        refusal = FileOutcome::notRegularFile();
    else
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

FileOutcome readSettings(const QString &path, Holders &holders, LoadPump *pump)
{
    if (const auto refused = refuseEmptyPath(path))
        return *refused;
    FileOutcome refusal;
    struct stat info {};
    const int fd = openRegularFile(QFile::encodeName(path), info, refusal);
    if (fd < 0)
        return refusal;
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
    // A save asks before it writes over a file that is not this one any more.
    const auto read = [&](FileOutcome outcome) {
        outcome.identity = FileIdentity::of(info);
        return outcome;
    };

    SettingsParser parser(holders, pump);
    std::array<char, pieceSize> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            parser.abandon();
            return read(FileOutcome::fromErrno(error));
        }
        if (got == 0)
            break;
        parser.feed(buffer.data(), static_cast<std::size_t>(got));
        if (parser.stopped()) {
            parser.abandon();
            return read(FileOutcome::failure(QStringLiteral("the load was stopped")));
        }
    }
    parser.finish();
    return read(FileOutcome::success());
}

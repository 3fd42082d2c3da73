#include "SettingsReader.h"

#include "SettingsTable.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char romPathKey[] = "szAppRomPath";

// A table row with its holder looked up once per load, not once per item.
struct BoundRow
{
    QByteArray key;
    HolderKind kind = HolderKind::Flag;
    ListHolder *list = nullptr;
    FlagHolder *flag = nullptr;
    TextHolder *text = nullptr;
    std::vector<QByteArray> valueTexts; // " " + value, per choice
    std::vector<QString> shownTexts;
};

std::vector<BoundRow> bindRows(Holders &holders)
{
    std::vector<BoundRow> rows;
    for (const Setting &setting : settingsTable()) {
        BoundRow row;
        row.key = setting.key;
        row.kind = setting.kind;
        switch (setting.kind) {
        case HolderKind::List:
            row.list = &holders.list(setting.holder);
            for (const Choice &choice : setting.choices) {
                row.valueTexts.push_back(QByteArray(" ") + choice.value);
                row.shownTexts.push_back(QString::fromLatin1(choice.shown));
            }
            break;
        case HolderKind::Flag:
            row.flag = &holders.flag(setting.holder);
            break;
        case HolderKind::Text:
            row.text = &holders.text(setting.holder);
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool startsWith(const QByteArray &item, const QByteArray &key)
{
    return item.size() >= key.size() && std::memcmp(item.constData(), key.constData(), key.size()) == 0;
}

void applyItem(const QByteArray &item, std::vector<BoundRow> &rows)
{
    for (BoundRow &row : rows) {
        if (!startsWith(item, row.key))
            continue;
        const QByteArrayView tail = QByteArrayView(item).sliced(row.key.size());
        switch (row.kind) {
        case HolderKind::List:
            for (std::size_t i = 0; i < row.valueTexts.size(); ++i) {
                if (tail == row.valueTexts[i]) {
                    row.list->setText(row.shownTexts[i]);
                    break;
                }
            }
            break;
        case HolderKind::Flag:
            row.flag->setState(tail == " 0" ? 0 : 1);
            break;
        case HolderKind::Text:
            // The key, then one separating character, then the path. The bare
            // key means an empty path.
            row.text->setText(tail.isEmpty() ? QByteArray() : tail.sliced(1).toByteArray());
            break;
        }
        return; // no key is the start of another
    }
}

} // namespace

struct SettingsParser::Private
{
    enum class State { BeforeItem, Plain, Quoted, AfterQuote, SkipLine };

    std::vector<BoundRow> rows;
    AfterItem afterItem;
    State state = State::BeforeItem;
    QByteArray item;
    bool overlong = false;
    bool romPathItem = false; // a plain item that began with the ROM path key
    bool skipLineFeed = false; // the last character was a CR
    QByteArray head;           // the first bytes, until it is known whether they are a BOM
    bool headDone = false;

    void emitItem()
    {
        if (!overlong) {
            applyItem(item, rows);
            if (afterItem)
                afterItem();
        }
        item.clear();
        overlong = false;
        romPathItem = false;
    }

    void append(char c)
    {
        if (overlong)
            return;
        if (item.size() >= maxItemLength) {
            overlong = true;
            item.clear();
            return;
        }
        item.append(c);
    }

    void endOfLine()
    {
        if (state != State::SkipLine)
            emitItem();
        item.clear();
        overlong = false;
        romPathItem = false;
        state = State::BeforeItem;
    }

    void take(char c)
    {
        if (skipLineFeed) {
            skipLineFeed = false;
            if (c == '\n')
                return;
        }
        if (c == '\r' || c == '\n') {
            skipLineFeed = c == '\r';
            endOfLine();
            return;
        }
        switch (state) {
        case State::BeforeItem:
            if (c == ' ' || c == '\t')
                return;
            if (c == '"') {
                state = State::Quoted;
            } else if (c == ',') {
                emitItem();
            } else {
                state = State::Plain;
                append(c);
            }
            return;
        case State::Plain:
            if (c == ',' && !romPathItem) {
                if (item.startsWith(romPathKey)) {
                    romPathItem = true;
                    append(c);
                    return;
                }
                emitItem();
                state = State::BeforeItem;
                return;
            }
            append(c);
            break;
        case State::Quoted:
            if (c == '"')
                state = State::AfterQuote;
            else
                append(c);
            break;
        case State::AfterQuote:
            if (c == ',') {
                emitItem();
                state = State::BeforeItem;
            }
            return;
        case State::SkipLine:
            return;
        }
        if (overlong)
            state = State::SkipLine;
    }

    void takeAll(const char *data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            take(data[i]);
    }
};

SettingsParser::SettingsParser(Holders &holders, AfterItem afterItem)
    : d(std::make_unique<Private>())
{
    d->rows = bindRows(holders);
    d->afterItem = std::move(afterItem);
}

SettingsParser::~SettingsParser() = default;

void SettingsParser::feed(const char *data, std::size_t size)
{
    static constexpr char bom[] = "\xEF\xBB\xBF";
    while (!d->headDone && size > 0) {
        d->head.append(*data++);
        --size;
        const bool stillBom = std::memcmp(d->head.constData(), bom, d->head.size()) == 0;
        if (stillBom && d->head.size() < 3)
            continue;
        d->headDone = true;
        if (!stillBom)
            d->takeAll(d->head.constData(), d->head.size());
    }
    d->takeAll(data, size);
}

void SettingsParser::finish()
{
    if (!d->headDone) {
        d->headDone = true;
        d->takeAll(d->head.constData(), d->head.size());
    }
    if (d->state != Private::State::BeforeItem && d->state != Private::State::SkipLine)
        d->emitItem();
    d->state = Private::State::BeforeItem;
}

FileOutcome readSettings(const QString &path, Holders &holders, AfterItem afterItem)
{
    if (path.isEmpty())
        return FileOutcome::failure(QStringLiteral("no settings file is open"));

    // Non-blocking, so that opening a FIFO cannot hang the window; anything but
    // a regular file is refused before a byte is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileOutcome::fromErrno(errno);
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return FileOutcome::fromErrno(errno);
    if (S_ISDIR(info.st_mode))
        return FileOutcome::fromErrno(EISDIR);
    if (!S_ISREG(info.st_mode))
        return FileOutcome::failure(QStringLiteral("is not a regular file"));

    SettingsParser parser(holders, std::move(afterItem));
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return FileOutcome::fromErrno(errno);
        }
        if (got == 0)
            break;
        parser.feed(buffer.data(), static_cast<std::size_t>(got));
    }
    parser.finish();
    return FileOutcome::success();
}

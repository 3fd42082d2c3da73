// Feeds any bytes to the settings reader and checks more than "no crash":
//  - where the text is split between two reads never changes the result;
//  - the holders only ever hold values their table allows;
//  - writing the holders, reading that file into fresh holders and writing
//    again gives the same bytes.
// The holders are flat model holders made anew for each input (cheap: no
// allocation); the reader's tables are built once for the whole run.

#include "ModelHolders.h"
#include "SettingsReader.h"
#include "SettingsWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_reader: %s\n", what);
        std::abort();
    }
}

void read(ModelHolders &holders, const char *data, std::size_t size, std::size_t split)
{
    SettingsParser parser(holders);
    parser.feed(data, split);
    parser.feed(data + split, size - split);
    parser.finish();
}

void checkAllowed(const ModelHolders &holders)
{
    for (const ModelList &list : holders.lists) {
        check(list.foreignTexts == 0, "a list was given a text that is no entry");
        check(list.picked >= -1 && list.picked < int(list.choices.size()), "a list holds a foreign text");
    }
    for (const ModelFlag &flag : holders.flags) {
        check(flag.foreignStates == 0, "a flag was given a state other than 0 or 1");
        check(flag.value == 0 || flag.value == 1, "a flag holds a state other than 0 or 1");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const auto *data = reinterpret_cast<const char *>(bytes);

    ModelHolders whole;
    read(whole, data, size, size);
    checkAllowed(whole);

    // A split point taken from the input itself, so the fuzzer explores it.
    const std::size_t split = size == 0 ? 0 : static_cast<unsigned char>(data[0]) * 131u % (size + 1);
    ModelHolders pieces;
    read(pieces, data, size, split);
    const RenderedSettings first = renderSettings(whole);
    check(first.outcome.ok, "the holders of a read file cannot be written");
    check(renderSettings(pieces).text == first.text, "the result depends on where the text was split");

    ModelHolders again;
    read(again, first.text.constData(), std::size_t(first.text.size()), std::size_t(first.text.size()));
    checkAllowed(again);
    const RenderedSettings second = renderSettings(again);
    check(second.outcome.ok && second.text == first.text, "write, read, write is not stable");
    return 0;
}

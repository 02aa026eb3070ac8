// TAR.EXE's own mbrtowc() answers every call as the C library's does:
// each text below is taken apart byte by byte (n = 1, as a sequence cut
// across reads) and at once, and every answer, character and shift state
// compared with the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "kit/tar/utf8_names.h"

namespace kit::tar {
namespace {

using Mbrtowc = size_t (*)(wchar_t*, const char*, size_t, mbstate_t*);

struct Step {
    size_t answer;
    wchar_t wide;
    bool initial;
};

// The answers of convert for text, n bytes offered at a time at most.
std::vector<Step> walk(Mbrtowc convert, const std::string& text, size_t n, bool wantWide) {
    std::vector<Step> steps;
    mbstate_t state{};
    for (size_t at = 0; at <= text.size();) {
        wchar_t wide = L'?';
        size_t offered = std::min(n, text.size() + 1 - at);
        size_t r = convert(wantWide ? &wide : nullptr, text.c_str() + at, offered, &state);
        steps.push_back(Step{r, wide, std::mbsinit(&state) != 0});
        if (r == 0 || r == static_cast<size_t>(-1)) break;
        at += r == static_cast<size_t>(-2) ? offered : r;
    }
    return steps;
}

TEST(Utf8Names, EveryAnswerIsTheCLibrarys) {
    useUtf8Names();
    auto library = reinterpret_cast<Mbrtowc>(dlsym(RTLD_NEXT, "mbrtowc"));
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library, &::mbrtowc) << "this program's mbrtowc() is not the one called";
    const std::string texts[] = {
        "plain/name.txt",
        "gr\xc3\xb6\xc3\x9f"
        "e/\xe6\x97\xa5\xe6\x9c\xac.txt",
        "caf\xe9.txt",  // Latin-1: no UTF-8
        "\xe6\x97x",    // a sequence cut by an ASCII byte
        "\x80lone continuation",
        "\xff\xfe",
        "four \xf0\x9f\x98\x80 bytes",
        "",
    };
    for (const std::string& text : texts)
        for (size_t n : {size_t{1}, size_t{64}})
            for (bool wantWide : {true, false}) {
                std::vector<Step> ours = walk(&::mbrtowc, text, n, wantWide);
                std::vector<Step> theirs = walk(library, text, n, wantWide);
                ASSERT_EQ(ours.size(), theirs.size()) << text << " n=" << n;
                for (size_t i = 0; i < ours.size(); ++i) {
                    EXPECT_EQ(ours[i].answer, theirs[i].answer) << text << " n=" << n << " step " << i;
                    EXPECT_EQ(ours[i].wide, theirs[i].wide) << text << " n=" << n << " step " << i;
                    EXPECT_EQ(ours[i].initial, theirs[i].initial) << text << " n=" << n << " step " << i;
                }
            }
    // No state of the caller's, and no bytes.
    wchar_t wide = 0;
    EXPECT_EQ(::mbrtowc(&wide, "a", 1, nullptr), library(&wide, "a", 1, nullptr));
    mbstate_t a{}, b{};
    EXPECT_EQ(::mbrtowc(&wide, "a", 0, &a), library(&wide, "a", 0, &b));
    EXPECT_EQ(::mbrtowc(nullptr, nullptr, 0, &a), library(nullptr, nullptr, 0, &b));
}

}  // namespace
}  // namespace kit::tar

// The names' locale, and a quicker mbrtowc() for it.
//
// libarchive's tar reader asks for the name of every regular file in wide
// characters (to see whether it ends in '/'), which it makes one mbrtowc()
// call a byte: for a tape of many small files the C library's conversion
// steps took a tenth of a listing.  In UTF-8 a byte below 0x80 met in the
// initial shift state is that character, so this program's mbrtowc()
// answers those itself and hands every other call (another locale, a
// state within a sequence, no state of the caller's, any other byte) to
// the C library's, whose answer it then is.
#include "kit/tar/utf8_names.h"

#include <dlfcn.h>
#include <langinfo.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>

namespace kit::tar {

namespace {

std::atomic<bool> utf8{false};

bool codesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

using Mbrtowc = size_t (*)(wchar_t*, const char*, size_t, mbstate_t*);

Mbrtowc libraryMbrtowc() {
    static const Mbrtowc library = reinterpret_cast<Mbrtowc>(dlsym(RTLD_NEXT, "mbrtowc"));
    return library;
}

}  // namespace

void useUtf8Names() {
    std::setlocale(LC_ALL, "");
    if (!codesetIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8.store(codesetIsUtf8(), std::memory_order_relaxed);
}

}  // namespace kit::tar

extern "C" size_t mbrtowc(wchar_t* out, const char* in, size_t n, mbstate_t* state) noexcept {
    // A state of zero bytes is the initial one (the converse need not
    // hold: such a state goes to the library).
    static constexpr mbstate_t kInitial{};
    if (in && n > 0 && state && static_cast<unsigned char>(*in) < 0x80 && kit::tar::utf8.load(std::memory_order_relaxed) &&
        std::memcmp(state, &kInitial, sizeof kInitial) == 0) {
        if (out) *out = static_cast<wchar_t>(*in);
        return *in != 0 ? 1 : 0;
    }
    kit::tar::Mbrtowc library = kit::tar::libraryMbrtowc();
    if (!library) {
        errno = EILSEQ;
        return static_cast<size_t>(-1);
    }
    return library(out, in, n, state);
}

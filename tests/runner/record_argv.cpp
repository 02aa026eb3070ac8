// A stand-in kit program for tests: appends its working directory and its
// argument words, as one line, to the file named by $RECORD_ARGV_LOG.
//
// $RECORD_ARGV_FAIL ("WORD=CODE,WORD=CODE") makes a run whose argv[1] is
// WORD exit with CODE after recording, or kill itself with SIGTERM when
// CODE is "TERM".
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// '\' , tab, CR and LF escaped, so a word can hold anything but a NUL.
std::string escaped(const char* word) {
    std::string out;
    for (const char* p = word; *p; ++p) {
        switch (*p) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += *p;
        }
    }
    return out;
}

// The code $RECORD_ARGV_FAIL gives for this word: -1 none, 0 TERM.
int failureFor(const char* word) {
    const char* rules = getenv("RECORD_ARGV_FAIL");
    if (!rules || !word) return -1;
    std::string list = rules;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string rule = list.substr(start, end - start);
        size_t eq = rule.find('=');
        if (eq != std::string::npos && rule.substr(0, eq) == word) {
            std::string code = rule.substr(eq + 1);
            return code == "TERM" ? 0 : atoi(code.c_str());
        }
        start = end + 1;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    char cwd[4096];
    std::string line = getcwd(cwd, sizeof cwd) ? escaped(cwd) : "?";
    for (int i = 0; i < argc; ++i) {
        line += '\t';
        line += escaped(argv[i]);
    }
    line += "\n";
    const char* log = getenv("RECORD_ARGV_LOG");
    if (log && *log) {
        int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 99;
        close(fd);
    }
    int code = failureFor(argc > 1 ? argv[1] : nullptr);
    if (code == 0) raise(SIGTERM);
    return code > 0 ? code : 0;
}

// TAR.EXE until the archiver exists: shows the words it was given.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("TAR.EXE (stand-in): a placeholder for the archiver; it performs no archiving.\n"
                  "It prints the words it received, each in brackets, and exits 0.");
        return 0;
    }
    std::fputs("TAR.EXE (stand-in):", stdout);
    for (int i = 1; i < argc; ++i) std::printf(" [%s]", argv[i]);
    std::fputs("\n", stdout);
    return 0;
}

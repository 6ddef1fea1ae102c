// driver.cpp - runs a robustness target without libFuzzer (compilers that
// lack it): every input in the corpus directories, then `-runs` inputs made
// from them by a deterministic mutator seeded with `-seed`. Accepts the same
// command line as a libFuzzer target; other "-flag=value" options are ignored.
// Never writes into the corpus. With BMC_FUZZ_LAST set to a file name, each
// input is written there before it runs, so that the one a failed run ended
// on can be run again.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

void read_corpus(const std::string& dir, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        std::ifstream in(dir, std::ios::binary);
        if (in)
            out->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        std::ifstream in(dir + "/" + n, std::ios::binary);
        out->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

// Bytes that matter to the readers under test.
const char INTERESTING[] = {'\\', '/', ':', '.', '*', '?', ' ',  '\t',   '\r',   '\n',  '|',
                            ';',  '-', '0', '9', 'A', 'z', '\0', '\x1a', '\xff', '\x80'};

void mutate(std::string* s, const std::vector<std::string>& corpus, Rng& r, size_t max_len) {
    int edits = 1 + static_cast<int>(r.below(4));
    for (int i = 0; i < edits; ++i) {
        size_t at = r.below(s->size() + 1);
        switch (r.below(6)) {
            case 0:  // flip a bit
                if (!s->empty()) (*s)[r.below(s->size())] ^= static_cast<char>(1u << r.below(8));
                break;
            case 1:  // an interesting byte
                s->insert(at, 1, INTERESTING[r.below(sizeof INTERESTING)]);
                break;
            case 2:  // erase a run
                if (!s->empty()) s->erase(r.below(s->size()), 1 + r.below(8));
                break;
            case 3:  // a random byte in place
                if (!s->empty()) (*s)[r.below(s->size())] = static_cast<char>(r.next());
                break;
            case 4: {  // a piece of another input
                const std::string& o = corpus[r.below(corpus.size())];
                if (!o.empty()) {
                    size_t from = r.below(o.size());
                    s->insert(at, o.substr(from, 1 + r.below(16)));
                }
                break;
            }
            default:  // repeat a piece
                if (!s->empty()) {
                    size_t from = r.below(s->size());
                    s->insert(at, s->substr(from, 1 + r.below(8)));
                }
        }
    }
    if (s->size() > max_len) s->resize(max_len);
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long runs = 0;
    uint64_t seed = 1;
    size_t max_len = 4096;
    std::vector<std::string> corpus;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!strncmp(a, "-runs=", 6))
            runs = atol(a + 6);
        else if (!strncmp(a, "-seed=", 6))
            seed = strtoull(a + 6, nullptr, 10);
        else if (!strncmp(a, "-max_len=", 9))
            max_len = static_cast<size_t>(atol(a + 9));
        else if (a[0] != '-')
            read_corpus(a, &corpus);
    }
    if (corpus.empty()) corpus.emplace_back();
    const char* last = getenv("BMC_FUZZ_LAST");
    auto run = [last](const std::string& input) {
        if (last != nullptr) {
            std::ofstream out(last, std::ios::binary | std::ios::trunc);
            out.write(input.data(), static_cast<std::streamsize>(input.size()));
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    };
    for (const auto& c : corpus) run(c);
    Rng r{seed * 0x9E3779B97F4A7C15ull + 1};
    std::string s;
    for (long i = 0; i < runs; ++i) {
        if (i % 8 == 0 || s.empty()) s = corpus[r.below(corpus.size())];
        mutate(&s, corpus, r, max_len);
        run(s);
    }
    printf("Done %zu corpus inputs and %ld mutated runs\n", corpus.size(), runs);
    return 0;
}

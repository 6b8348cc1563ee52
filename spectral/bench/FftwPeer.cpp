// The FFTW pipeline as a whole program, the peer of `zembrol lowpass FILE > out` in
// bench/whole_command.sh: reads one number per line (strtod), runs the noise-mode pipeline on the
// series zero-padded to twice the next power of two (FrequencyResolution 2), prints the filtered
// series one number per line in the shortest form that reads back (as zembrol does).
#include <fftw3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "spectral/bench/FftwPipeline.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    std::vector<double> series;
    const char* at = bytes.c_str();
    for (char* end = nullptr;; at = end) {
        const double value = std::strtod(at, &end);
        if (end == at) break;
        series.push_back(value);
    }
    int bins = 1;
    while (bins < static_cast<int>(series.size())) bins *= 2;
    bins *= 2;
    zembrol::spectral::bench::FftwPipeline pipeline(bins, FFTW_ESTIMATE);
    pipeline.Load(series);
    pipeline.Run(zembrol::spectral::mdSubtractionNoise);
    std::string out;
    char buffer[32];
    for (std::size_t i = 0; i < series.size(); ++i) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, pipeline.Output()[i]);
        out.append(buffer, result.ptr);
        out += '\n';
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

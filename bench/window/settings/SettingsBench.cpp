// settings.ini is written on the UI thread once a change has rested: this is
// what one such write costs, with two protected keys and a key file that can
// be used (the common case) and one that cannot (the keys stay as stored).
// And what reading a settings.ini or services.ini of very many sections costs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "platform/SecretProtector.h"
#include "tests/fakes/TempFolder.h"
#include "ui/window/backend/HostAdapters.h"
#include "ui/window/settings/WindowSettings.h"

using namespace quarvel;

namespace {

void SaveOnce(const std::filesystem::path& file, TWindowSettings& s, const TSecretCodec& codec) {
    TIniFile ini = TIniFile::Parse(ReadTextFile(file));
    benchmark::DoNotOptimize(WriteWindowSettings(ini, s, codec));
    WriteTextFileAtomic(file, ini.ToText(), false, TFileAccess::Private);
}

void BM_SaveSettings(benchmark::State& state) {
    fakes::TTempFolder temp;
    const std::filesystem::path file = temp.Path() / "settings.ini";
    const TSecretCodec codec = UserSecretCodec(temp.Path());
    TWindowSettings s;
    s.WorkerURL = "http://127.0.0.1:9002/api/v1/";
    s.WorkerApiKey = "wk-geheim";
    s.ApiKeys = {"sk-ant-geheim", ""};
    s.KeySpeichern = true;
    WriteTextFileAtomic(file, "", false, TFileAccess::Private);
    SaveOnce(file, s, codec);
    if (state.range(0) == 1) ::chmod((temp.Path() / std::string(TSecretProtector::kKeyFileName)).c_str(), 0644);
    for (auto _ : state) {
        s.Gedaechtnis = !s.Gedaechtnis;  // the change that rested
        SaveOnce(file, s, codec);
    }
    state.SetLabel(state.range(0) == 1 ? "Schlüsseldatei unbrauchbar" : "Schlüsseldatei in Ordnung");
}
BENCHMARK(BM_SaveSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// settings.ini or services.ini of 80000 sections, read whole, and a damaged
// one: each header again later in other case, lines without "=".
std::string ManySections(int sections, bool damaged) {
    std::string text;
    for (int i = 1; i <= sections; ++i)
        text += "[Service" + std::to_string(i) + "]\r\nURL=http://h" + std::to_string(i) + "\r\nName=n\r\n";
    if (damaged)
        for (int i = 1; i <= sections; ++i) text += "[SERVICE" + std::to_string(i) + "]\r\nkaputt\r\n[offen\r\n";
    return text;
}

void BM_ReadIniOfManySections(benchmark::State& state) {
    const std::string text = ManySections(static_cast<int>(state.range(0)), state.range(1) == 1);
    for (auto _ : state) {
        const TIniFile ini = TIniFile::Parse(text);
        benchmark::DoNotOptimize(ini.ReadString("Service1", "URL"));
    }
    state.SetLabel(state.range(1) == 1 ? "beschädigt" : "ganz");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadIniOfManySections)->Args({80000, 0})->Args({80000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

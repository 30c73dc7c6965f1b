// settings.ini is written on the UI thread once a change has rested: this is
// what one such write costs, with two protected keys and a key file that can
// be used (the common case) and one that cannot (the keys stay as stored).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include "common/TextFile.h"
#include "platform/IniFile.h"
#include "platform/SecretProtector.h"
#include "tests/fakes/TempFolder.h"
#include "ui/window/HostAdapters.h"
#include "ui/window/WindowSettings.h"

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

}  // namespace

BENCHMARK_MAIN();

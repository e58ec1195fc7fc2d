// The application's M3U parser against the engine's on a 50,000-channel playlist (the engine's figure
// includes its JSON reply and our reading of it, as the service pays both), the parser at twice that size,
// and advertisement-cue stripping at two sizes against the plain backtracking pattern it replaces.

#include "content/m3u_parser.h"
#include "content/subtitle_service.h"
#include "tavro_engine/engine_json.h"
#include "tavro_engine/engine_startup.h"

#include <benchmark/benchmark.h>
#include <tavro_ffi.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace tavro::app;

QByteArray playlist(int channels) {
    QByteArray out = "#EXTM3U\n";
    for (int i = 0; i < channels; ++i) {
        out += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) + "\" tvg-name=\"Channel " + QByteArray::number(i) +
               "\" tvg-logo=\"https://logo.example/" + QByteArray::number(i) + ".png\" group-title=\"Group " +
               QByteArray::number(i % 40) + "\",Channel " + QByteArray::number(i) + "\n";
        if (i % 10 == 0) out += "#EXTVLCOPT:http-user-agent=Agent/1.0\n";
        out += "https://stream.example/live/" + QByteArray::number(i) + "/index.m3u8\n";
    }
    return out;
}

void AppParser(benchmark::State &state) {
    const QString text = QString::fromUtf8(playlist(int(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(parseM3uPlaylist(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(AppParser)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void EngineParser(benchmark::State &state) {
    const QByteArray text = playlist(int(state.range(0)));
    {
        // Measure channels, not a quick refusal.
        char *reply = tavro_engine_parse_iptv_m3u(text.constData());
        const auto json = EngineJson::parse(reply);
        tavro_engine_free_string(reply);
        const auto channels = json.find("channels");
        if (channels == json.end() || channels->size() != size_t(state.range(0))) {
            state.SkipWithError(json.dump().substr(0, 200).c_str());
            return;
        }
    }
    for (auto _ : state) {
        char *reply = tavro_engine_parse_iptv_m3u(text.constData());
        auto json = EngineJson::parse(reply);
        tavro_engine_free_string(reply);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(EngineParser)->Arg(50'000)->Unit(benchmark::kMillisecond);

// Numbered cues with no advertisement after them, and the phrase once above them: every cue is a candidate
// whose search for the phrase runs to the end of the text.
QString cues(int count) {
    QString out = QStringLiteral("WEBVTT\n\nNOTE 1tube\n");
    for (int i = 0; i < count; ++i) {
        out += QStringLiteral("\n\n%1\n00:00:01.000 --> 00:00:02.000\nline of dialogue %1").arg(i);
    }
    return out;
}

void StripAdCues(benchmark::State &state) {
    const QString text = cues(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(VidaruSubtitleService::stripAdCues(text));
}
BENCHMARK(StripAdCues)->Arg(2'000)->Arg(4'000)->Unit(benchmark::kMillisecond);

void StripAdCuesByPattern(benchmark::State &state) {
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|\\n\\n)(?:ad-\\d+|\\d+)?\\s*\\n\\d{2}:\\d{2}:\\d{2}[\\.,]\\d{3}\\s*-->\\s*\\d{2}:\\d{2}:\\d{2}"
                       "[\\.,]\\d{3}[^\\n]*\\n.*?(?:1tube|watch free movies).*?(?=\\n\\n|\\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QString text = cues(int(state.range(0)));
    for (auto _ : state) {
        QString copy = text;
        benchmark::DoNotOptimize(copy.remove(pattern));
    }
}
BENCHMARK(StripAdCuesByPattern)->Arg(2'000)->Arg(4'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir support;
    EngineStartupSettings settings;
    settings.supportDir = support.path();
    auto engine = initTavroEngine(Logger(), settings);
    if (!engine) {
        std::fputs("the engine did not start\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

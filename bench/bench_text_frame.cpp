// Frame time of an interface that draws and measures a few hundred texts in
// every frame, as the commit list does, once the glyphs they need are known.
// Usage: bench_text_frame [frames]

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/text/fonts.h"
#include "gui/widgets/ui.h"

namespace {

// The nine samples are repeated 40 times, giving 360 texts. Each copy gets the suffix " " plus i %
// 7, so the same sample appears with suffixes 0 to 6.
std::vector<std::string> sample_texts() {
    const char* samples[] = {
        "Fix the parser for empty input",
        "Merge branch 'feature/graph' into main",
        "\xe4\xbf\xae\xe5\xa4\x8d\xe5\x86\x85\xe5\xad\x98\xe6\xb3\x84\xe6\xbc\x8f",  // Chinese
        "\xd0\x98\xd1\x81\xd0\xbf\xd1\x80\xd0\xb0\xd0\xb2\xd0\xb8\xd1\x82\xd1\x8c "
        "\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd1\x83",                         // Russian
        "\xce\x94\xce\xbf\xce\xbc\xce\xae \xce\xb4\xce\xb5\xce\xb4\xce\xbf\xce\xbc\xce\xad\xce\xbd\xcf\x89\xce\xbd",  // Greek
        "\xf0\x9f\x90\x9b Fix crash on start \xf0\x9f\x9a\x80",                      // emoji
        "Ada Lovelace",
        "2023-11-14 22:13",
        "3f9c2ab",
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i)
        for (const char* s : samples) texts.push_back(std::string(s) + " " + std::to_string(i % 7));
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file name, ImGui neither reads nor writes a settings file, so every run starts
    // from the same window state.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60.0f;
    lorvex::gui::load_fonts();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Fetching the texture data builds the font atlas before the first NewFrame, which needs a
    // built atlas.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    const std::vector<std::string> texts = sample_texts();
    using lorvex::gui::FontFamily;
    float sink = 0;
    auto frame = [&] {
        // When refresh_fonts returns true, the texture data is fetched again so the atlas is
        // rebuilt before NewFrame.
        if (lorvex::gui::refresh_fonts()) io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        lorvex::gui::begin_panel_layout();
        lorvex::gui::central_panel({8, 8}, [&] {
            for (const std::string& text : texts) {
                // sink adds up every measured width and is printed as (sink > 0), so the measuring
                // calls produce a value that reaches the output.
                sink += lorvex::gui::text_width(text, FontFamily::monospace, 12.0f);
                lorvex::gui::label(text, FontFamily::monospace, 13.0f, IM_COL32_WHITE);
            }
        });
        ImGui::Render();
    };
    // The first frame notes the characters; the rebuild that gives them
    // glyphs runs between frames and is timed on its own.
    frame();
    // Times only the refresh that follows the first frame, together with the atlas fetch, apart
    // from any drawing.
    auto rebuild_start = std::chrono::steady_clock::now();
    lorvex::gui::refresh_fonts();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const double rebuild_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - rebuild_start).count();
    // A page of a history in Chinese: 500 characters not seen before.
    std::string page;
    // Builds the three-byte UTF-8 form of U+5000 through U+51F3: U+5000 gives the bytes E5 80 80,
    // namely 0xE0 | 5, 0x80 | 0x00 and 0x80 | 0x00.
    for (char32_t c = 0x5000; c < 0x5000 + 500; ++c) {
        page += static_cast<char>(0xE0 | (c >> 12));
        page += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        page += static_cast<char>(0x80 | (c & 0x3F));
    }
    // The page goes through display_text outside any frame, and the refresh after it is timed the
    // same way as the first rebuild.
    lorvex::gui::display_text(page);
    rebuild_start = std::chrono::steady_clock::now();
    lorvex::gui::refresh_fonts();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const double cjk_rebuild_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - rebuild_start).count();
    std::printf("rebuild for the sample texts' new characters: %.1f ms; for 500 more CJK characters: %.1f ms "
                "(atlas %dx%d)\n", rebuild_ms, cjk_rebuild_ms, w, h);
    // Warm-up frames before timing.
    for (int i = 0; i < 5; ++i) frame();

    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames));
    // Each frame is timed in microseconds, with the five warm-up frames above excluded.
    for (int i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        frame();
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double t : times) total += t;
    std::printf("%zu texts drawn and measured per frame, %d frames\n", texts.size(), frames);
    // The times are sorted, so the median is at size / 2 and p95 at size * 95 / 100. frames is at
    // least 1, so both indexes exist: 1 frame uses index 0, and 20 frames give index 10 and index
    // 19.
    std::printf("frame time: median %.1f us, mean %.1f us, p95 %.1f us (%g)\n",
                times[times.size() / 2], total / static_cast<double>(times.size()),
                times[times.size() * 95 / 100], static_cast<double>(sink > 0));
    ImGui::DestroyContext();
    return 0;
}

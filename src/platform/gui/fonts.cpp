/*
 * Finds the system's sans-serif and monospace font files through fontconfig and loads each at a
 * fixed set of pixel sizes into the current ImGui font atlas, rasterised with FreeType. load_fonts
 * fills a registry holding one size-to-font map per atlas and family. font() then picks the
 * nearest loaded size from that registry, so it gives a loaded font only after load_fonts has run
 * on the same atlas.
 */
#include "platform/gui/fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <map>
#include <utility>

namespace lorvex::gui {

namespace {

// Every size at which some text of the interface is drawn.
constexpr float kBodySizes[] = {11.0f, 12.0f, 13.0f, 14.0f};
// Sizes in pixels. load_fonts adds one atlas font per entry, and font() serves any other size with
// the nearest one listed here.
constexpr float kMonospaceSizes[] = {10.0f, 11.0f, 12.0f, 13.0f};

// Keyed by the ImGui context, so that headless tests may build several.
std::map<std::pair<ImFontAtlas*, int>, std::map<float, ImFont*>>& registry() {
    static std::map<std::pair<ImFontAtlas*, int>, std::map<float, ImFont*>> fonts;
    return fonts;
}

// ImGui keeps this pointer until the atlas is built, so the array is static. Entries are inclusive
// first-last code point pairs, and the zero ends the list.
const ImWchar* glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and -B
        0x0370, 0x052F,  // Greek, Cyrillic
        0x2000, 0x206F,  // General Punctuation
        0x2190, 0x21FF,  // Arrows
        0x2500, 0x257F,  // Box Drawing
        0xFFFD, 0xFFFD,  // replacement character
        0,
    };
    return ranges;
}

}  // namespace

// The two substitution calls apply the configuration's rules and default properties before
// matching, as fontconfig's matching expects. The file string belongs to the match pattern, so it
// is copied before that pattern is destroyed. Any failure gives an empty path.
std::string find_font_file(const std::string& pattern_text) {
    if (FcInit() == FcFalse) return {};
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text.c_str()));
    if (pattern == nullptr) return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    if (match != nullptr) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

bool load_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    // Clearing the atlas and both size maps lets load_fonts run again without stale ImFont
    // pointers left in the registry.
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

    const std::string body_file = find_font_file("sans-serif");
    const std::string mono_file = find_font_file("monospace");
    auto& body = registry()[{atlas, static_cast<int>(FontFamily::body)}];
    auto& mono = registry()[{atlas, static_cast<int>(FontFamily::monospace)}];
    body.clear();
    mono.clear();

    // When the file is empty or fails to load, ImGui's built-in font stands in at the requested
    // size, so every size entry still gets a font.
    auto add = [&](const std::string& file, float size) -> ImFont* {
        ImFontConfig config;
        config.OversampleH = 1;
        config.OversampleV = 1;
        config.PixelSnapH = true;
        ImFont* f = nullptr;
        if (!file.empty())
            f = atlas->AddFontFromFileTTF(file.c_str(), size, &config, glyph_ranges());
        if (f == nullptr) {
            config.SizePixels = size;
            f = atlas->AddFontDefault(&config);
        }
        return f;
    };
    // The first font added is ImGui's default: the body text at its default size.
    body[DEFAULT_BODY_SIZE] = add(body_file, DEFAULT_BODY_SIZE);
    // 13 is already in the map from the line above, so only 11, 12 and 14 are added here.
    for (float size : kBodySizes)
        if (body.count(size) == 0) body[size] = add(body_file, size);
    for (float size : kMonospaceSizes) mono[size] = add(mono_file, size);
    io.FontDefault = body[DEFAULT_BODY_SIZE];
    // False when the build fails or either family fell back to the built-in font; the atlas is
    // still usable then.
    return atlas->Build() && !body_file.empty() && !mono_file.empty();
}

ImFont* font(FontFamily family, float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    auto it = registry().find({atlas, static_cast<int>(family)});
    // Picks the loaded size closest to the request. The strict comparison keeps the smaller size
    // on a tie, so a monospace request for 11.5 gives 11, not 12.
    if (it == registry().end() || it->second.empty()) return ImGui::GetFont();
    auto& sizes = it->second;
    auto best = sizes.begin();
    for (auto s = sizes.begin(); s != sizes.end(); ++s)
        if (std::fabs(s->first - size) < std::fabs(best->first - size)) best = s;
    return best->second;
}

}  // namespace lorvex::gui

#include "gui/text/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ios>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/text/glyph_map.h"

namespace lorvex::gui {

namespace {

constexpr int kFamilies = 2;

// Every size at which some text of the interface is drawn.
constexpr float kBodySizes[] = {11.0f, 12.0f, 13.0f, 14.0f};
constexpr float kMonospaceSizes[] = {10.0f, 11.0f, 12.0f, 13.0f};

// Loaded from each family's own font at start, so that most text never
// waits for a rebuild. U+FFFD is left out: that code point holds the box
// drawn for characters that no font has.
// Every rebuild rasterises these again in each font, so they stay small;
// anything else arrives on demand.
constexpr ImWchar kBaseRanges[][2] = {
    {0x0020, 0x017F},  // Latin, Latin-1, Latin Extended-A
    {0x2010, 0x2027},  // dashes, quotes, bullets, ellipsis
};

bool in_base_ranges(char32_t c) {
    for (const auto& range : kBaseRanges)
        if (c >= range[0] && c <= range[1]) return true;
    return false;
}

int family_index(FontFamily family) { return family == FontFamily::body ? 0 : 1; }

const char* family_pattern(int family) { return family == 0 ? "sans-serif" : "monospace"; }

// ---- Font files, read once and shared by every font of every atlas ----

const std::vector<unsigned char>* font_file_data(const std::string& path) {
    static std::map<std::string, std::unique_ptr<std::vector<unsigned char>>> files;
    auto it = files.find(path);
    if (it == files.end()) {
        std::unique_ptr<std::vector<unsigned char>> data;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        if (size > 0) {
            // One allocation of the final size: CJK collections are tens of megabytes.
            data = std::make_unique<std::vector<unsigned char>>(static_cast<size_t>(size));
            in.seekg(0);
            if (!in.read(reinterpret_cast<char*>(data->data()), size)) data.reset();
        }
        it = files.emplace(path, std::move(data)).first;
    }
    return it->second.get();
}

// ---- Fallback chains: every usable font, in fontconfig's order for a family ----

struct Face {
    std::string file;
    int index = 0;
    FcCharSet* charset = nullptr;  // owned for the whole run
    // Its FreeType face, once looked up (see freetype_face).
    mutable FT_Face freetype = nullptr;
    mutable bool opened = false;
};

// Fonts that ImGui's FreeType builder can rasterise at any size: outline
// TrueType or CFF fonts; colour fonts (bitmap emoji) do not load.
bool usable(FcPattern* font) {
    FcBool flag = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &flag) == FcResultMatch && flag) return false;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &flag) == FcResultMatch && !flag) return false;
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch && format != nullptr) {
        std::string f = reinterpret_cast<const char*>(format);
        if (f != "TrueType" && f != "CFF") return false;
    }
    return true;
}

std::vector<Face> sorted_faces(const char* pattern_text) {
    std::vector<Face> faces;
    if (FcInit() == FcFalse) return faces;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (pattern == nullptr) return faces;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (set == nullptr) return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (!usable(font)) continue;
        std::string path = reinterpret_cast<const char*>(file);
        bool duplicate = std::any_of(faces.begin(), faces.end(), [&](const Face& f) {
            return f.file == path && f.index == index;
        });
        if (duplicate) continue;
        faces.push_back({path, index, FcCharSetCopy(charset)});
    }
    FcFontSetDestroy(set);
    return faces;
}

const std::vector<Face>& chain(int family) {
    static std::array<std::unique_ptr<std::vector<Face>>, kFamilies> chains;
    if (!chains[family]) chains[family] = std::make_unique<std::vector<Face>>(sorted_faces(family_pattern(family)));
    return *chains[family];
}

// ---- Coverage: where the glyph of each character seen so far comes from ----

constexpr int kNoFace = -1;     // no font has it: the replacement box is drawn
constexpr int kInvisible = -2;  // a default-ignorable character no font has: drawn as nothing

struct Placement {
    char32_t character = 0;
    std::array<int, kFamilies> face{};  // index into the family's chain, or kNoFace / kInvisible
};

struct Coverage {
    std::vector<Placement> extra;  // glyphs the atlas needs beyond each family's base ranges
    uint64_t generation = 0;       // grows whenever `extra` grows
    size_t resolved = 0;           // how many of the seen characters were looked up
};

Coverage& coverage() {
    static Coverage c;
    return c;
}

int face_for(const std::vector<Face>& faces, char32_t c) {
    for (size_t i = 0; i < faces.size(); ++i)
        if (FcCharSetHasChar(faces[i].charset, c)) return static_cast<int>(i);
    return kNoFace;
}

void resolve_new_characters() {
    const std::vector<char32_t>& seen = seen_characters();
    Coverage& cov = coverage();
    if (cov.resolved == seen.size()) return;
    bool grew = false;
    for (; cov.resolved < seen.size(); ++cov.resolved) {
        const char32_t c = seen[cov.resolved];
        if (c == 0xFFFD) continue;  // drawn as the box
        Placement placement;
        placement.character = c;
        bool needed = false;
        for (int family = 0; family < kFamilies; ++family) {
            int face = face_for(chain(family), c);
            const bool from_base = face == 0 && !needs_stand_in(c) && in_base_ranges(c);
            if (face == kNoFace && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
                face = kInvisible;
            placement.face[family] = face;
            if (face != kNoFace && !from_base) needed = true;
        }
        if (needed) {
            cov.extra.push_back(placement);
            grew = true;
        }
    }
    if (grew) ++cov.generation;
}

// ---- Glyphs rasterised here: characters drawn through stand-ins ----

FT_Library freetype() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

// One FreeType face per font file and index, shared by both chains; each
// Face remembers it, as it is asked for once per glyph.
FT_Face freetype_face(const Face& face) {
    if (face.opened) return face.freetype;
    static std::map<std::pair<std::string, int>, FT_Face> faces;
    auto key = std::make_pair(face.file, face.index);
    auto it = faces.find(key);
    if (it == faces.end()) {
        FT_Face ft = nullptr;
        const std::vector<unsigned char>* data = font_file_data(face.file);
        if (freetype() != nullptr && data != nullptr &&
            FT_New_Memory_Face(freetype(), data->data(), static_cast<FT_Long>(data->size()), face.index, &ft) != 0)
            ft = nullptr;
        it = faces.emplace(key, ft).first;
    }
    face.freetype = it->second;
    face.opened = true;
    return face.freetype;
}

struct Bitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;  // pen position to the bitmap's left edge, baseline to its top row
    float advance = 0;
    std::vector<unsigned char> pixels;  // width * height coverage values
};

// A glyph as ImGui's FreeType builder makes its own: the size requested as
// the real height in whole pixels, light hinting, 8-bit coverage.
const Bitmap* rasterise(const Face& face, int pixels, char32_t c) {
    FT_Face ft = freetype_face(face);
    if (ft == nullptr) return nullptr;
    static std::map<std::tuple<FT_Face, int, char32_t>, std::unique_ptr<Bitmap>> cache;
    auto key = std::make_tuple(ft, pixels, c);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    std::unique_ptr<Bitmap> bitmap;
    {
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = static_cast<FT_Long>(pixels) * 64;
        FT_UInt index = FT_Get_Char_Index(ft, c);
        if (index != 0 && FT_Request_Size(ft, &request) == 0 &&
            FT_Load_Glyph(ft, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0 &&
            FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& source = ft->glyph->bitmap;
            bitmap = std::make_unique<Bitmap>();
            bitmap->advance = std::round(static_cast<float>(ft->glyph->advance.x) / 64.0f);
            // A glyph without an outline (U+FE0F, a space) renders to no
            // pixels at all; any other pixel layout is not one we can read.
            const bool readable = source.buffer != nullptr && (source.pixel_mode == FT_PIXEL_MODE_GRAY ||
                                                               source.pixel_mode == FT_PIXEL_MODE_MONO);
            if (readable) {
                bitmap->width = static_cast<int>(source.width);
                bitmap->height = static_cast<int>(source.rows);
                bitmap->left = ft->glyph->bitmap_left;
                bitmap->top = ft->glyph->bitmap_top;
            }
            bitmap->pixels.resize(static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height));
            for (int y = 0; y < bitmap->height; ++y) {
                const unsigned char* row = source.buffer + static_cast<ptrdiff_t>(y) * source.pitch;
                for (int x = 0; x < bitmap->width; ++x) {
                    unsigned char value = source.pixel_mode == FT_PIXEL_MODE_MONO
                                              ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                              : row[x];
                    bitmap->pixels[static_cast<size_t>(y * bitmap->width + x)] = value;
                }
            }
        }
    }
    return cache.emplace(key, std::move(bitmap)).first->second.get();
}

// ---- Atlases ----

struct CustomGlyph {
    enum class Kind { bitmap, box, invisible };
    Kind kind = Kind::invisible;
    int rect = -1;
    ImFont* font = nullptr;
    ImWchar id = 0;
    int top = 0;  // baseline to the top row
    int stroke = 1;
    const Bitmap* bitmap = nullptr;
};

struct AtlasState {
    std::array<std::map<float, ImFont*>, kFamilies> fonts;
    std::map<ImFont*, float> points;
    std::vector<std::unique_ptr<std::vector<ImWchar>>> ranges;  // read by Build()
    std::vector<CustomGlyph> customs;
    uint64_t generation = 0;
    float density = 0;
};

// Keyed by the atlas, so that headless tests may run several contexts.
std::map<ImFontAtlas*, AtlasState>& atlases() {
    static std::map<ImFontAtlas*, AtlasState> states;
    return states;
}

float display_density() {
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    float density = std::max(scale.x, scale.y);
    if (!(density > 0.0f)) return 1.0f;
    return std::clamp(density, 0.5f, 4.0f);
}

// ImGui's zero-terminated pairs from a sorted list of characters.
const ImWchar* make_ranges(AtlasState& state, const std::vector<char32_t>& characters, bool with_base) {
    auto ranges = std::make_unique<std::vector<ImWchar>>();
    if (with_base)
        for (const auto& range : kBaseRanges) {
            ranges->push_back(range[0]);
            ranges->push_back(range[1]);
        }
    for (size_t i = 0; i < characters.size();) {
        size_t j = i;
        while (j + 1 < characters.size() && characters[j + 1] == characters[j] + 1) ++j;
        ranges->push_back(static_cast<ImWchar>(characters[i]));
        ranges->push_back(static_cast<ImWchar>(characters[j]));
        i = j + 1;
    }
    ranges->push_back(0);
    state.ranges.push_back(std::move(ranges));
    return state.ranges.back()->data();
}

ImFont* add_face(ImFontAtlas* atlas, const Face& face, int pixels, const ImWchar* ranges) {
    const std::vector<unsigned char>* data = font_file_data(face.file);
    if (data == nullptr) return nullptr;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.FontNo = face.index;
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    return atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(data->data()), static_cast<int>(data->size()),
                                       static_cast<float>(pixels), &config, ranges);
}

void add_custom(ImFontAtlas* atlas, AtlasState& state, CustomGlyph glyph, int width, int height, float advance,
                float left) {
    glyph.rect = atlas->AddCustomRectFontGlyph(glyph.font, glyph.id, std::max(1, width), std::max(1, height),
                                               advance, ImVec2(left, 0.0f));
    state.customs.push_back(glyph);
}

// One family at one size: its own font, rasterised by ImGui's builder, with
// the base ranges and the other characters it has; every other glyph is
// rasterised here from the fallback font that has it (once per run and
// size, whatever the rebuilds), as are the glyphs of stand-ins, the
// default-ignorable characters and the box.
ImFont* add_family_font(ImFontAtlas* atlas, AtlasState& state, int family, int pixels, const ImWchar* ranges,
                        const std::vector<std::pair<ImWchar, int>>& customs) {
    const std::vector<Face>& faces = chain(family);
    ImFont* font = faces.empty() ? nullptr : add_face(atlas, faces[0], pixels, ranges);
    if (font == nullptr) {
        ImFontConfig config;
        config.SizePixels = static_cast<float>(pixels);
        return atlas->AddFontDefault(&config);
    }

    for (const auto& [id, face] : customs) {
        CustomGlyph glyph;
        glyph.font = font;
        glyph.id = id;
        if (face == kInvisible) {
            add_custom(atlas, state, glyph, 1, 1, 0.0f, 0.0f);
            continue;
        }
        const Bitmap* bitmap = rasterise(faces[static_cast<size_t>(face)], pixels, original_character(id));
        if (bitmap == nullptr) continue;  // the box is drawn instead
        if (bitmap->pixels.empty()) {
            // Nothing to paint, but the character keeps its advance.
            add_custom(atlas, state, glyph, 1, 1, bitmap->advance, 0.0f);
            continue;
        }
        glyph.kind = CustomGlyph::Kind::bitmap;
        glyph.bitmap = bitmap;
        glyph.top = bitmap->top;
        add_custom(atlas, state, glyph, bitmap->width, bitmap->height, bitmap->advance,
                   static_cast<float>(bitmap->left));
    }

    // An outlined box standing on the baseline: what ImGui draws for any
    // character that has no glyph.
    CustomGlyph box;
    box.kind = CustomGlyph::Kind::box;
    box.font = font;
    box.id = 0xFFFD;
    const int width = std::max(3, static_cast<int>(std::lround(pixels * 0.5)));
    const int height = std::max(4, static_cast<int>(std::lround(pixels * 0.7)));
    const int margin = std::max(1, static_cast<int>(std::lround(pixels * 0.08)));
    box.stroke = std::max(1, static_cast<int>(std::lround(pixels / 14.0)));
    box.top = height;
    add_custom(atlas, state, box, width, height, static_cast<float>(width + 2 * margin), static_cast<float>(margin));
    return font;
}

void paint_customs(ImFontAtlas* atlas, const AtlasState& state) {
    unsigned char* alpha = atlas->TexPixelsAlpha8;
    unsigned int* rgba = atlas->TexPixelsRGBA32;
    const int stride = atlas->TexWidth;
    auto put = [&](int x, int y, unsigned char value) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x);
        if (alpha != nullptr) alpha[at] = value;
        if (rgba != nullptr) rgba[at] = IM_COL32(255, 255, 255, value);
    };
    for (const CustomGlyph& glyph : state.customs) {
        const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(glyph.rect);
        if (rect == nullptr || !rect->IsPacked()) continue;
        const int w = rect->Width, h = rect->Height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char value = 0;
                if (glyph.kind == CustomGlyph::Kind::bitmap) {
                    // The rectangle is never smaller than 1 x 1, the bitmap may be.
                    const Bitmap& b = *glyph.bitmap;
                    if (x < b.width && y < b.height)
                        value = b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
                }
                else if (glyph.kind == CustomGlyph::Kind::box)
                    value = (x < glyph.stroke || y < glyph.stroke || x >= w - glyph.stroke || y >= h - glyph.stroke)
                                ? 255
                                : 0;
                put(rect->X + x, rect->Y + y, value);
            }
        // The builder places custom glyphs from the top of the line; ours
        // are measured from the baseline, which lies at the font's ascent.
        auto* placed = const_cast<ImFontGlyph*>(glyph.font->FindGlyphNoFallback(glyph.id));
        if (placed == nullptr) continue;
        if (glyph.kind == CustomGlyph::Kind::invisible) {
            placed->Visible = 0;  // no quad for a glyph without ink
            continue;
        }
        placed->Y0 = std::round(glyph.font->Ascent) - static_cast<float>(glyph.top);
        placed->Y1 = placed->Y0 + static_cast<float>(h);
    }
}

// ImGui picks the atlas width from its own fonts' glyphs alone and packs
// into at most 32768 rows; with thousands of glyphs of ours as well it would
// run out of rows and stop on an assertion. So the width follows everything
// the atlas will hold, counted generously, as near a square as it can be.
int atlas_width(const ImFontAtlas* atlas) {
    double surface = 0;
    for (const ImFontAtlasCustomRect& rect : atlas->CustomRects)
        surface += (rect.Width + 1.0) * (rect.Height + 1.0);
    for (const ImFontConfig& config : atlas->ConfigData) {
        double glyphs = 0;
        for (const ImWchar* range = config.GlyphRanges; range != nullptr && range[0] != 0; range += 2)
            glyphs += range[1] - range[0] + 1;
        surface += glyphs * (config.SizePixels + 1.0) * (config.SizePixels + 1.0);
    }
    // Its packer leaves much of the area unused with many small glyphs:
    // room for four times the glyphs' own surface (measured: a width that
    // merely holds them can still fail).
    int width = 1024;
    while (width < 8192 && static_cast<double>(width) * width < 4 * surface) width *= 2;
    return width;
}

void build_atlas(ImFontAtlas* atlas, AtlasState& state, float density) {
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    state = AtlasState{};
    const Coverage& cov = coverage();
    state.generation = cov.generation;
    state.density = density;

    for (int family = 0; family < kFamilies; ++family) {
        const std::vector<Face>& faces = chain(family);
        // Fallback fonts are never handed to ImGui's builder: it would open
        // and rasterise them again at every rebuild (a CJK font costs tenths
        // of a second each time).
        std::vector<char32_t> own;
        std::vector<std::pair<ImWchar, int>> customs;
        for (const Placement& p : cov.extra) {
            const int face = p.face[static_cast<size_t>(family)];
            if (face == kNoFace) continue;
            const char32_t id = needs_stand_in(p.character) ? stand_in_of(p.character) : p.character;
            if (id == 0) continue;  // no stand-in left: drawn as the box
            if (face == 0 && !needs_stand_in(p.character)) {
                if (!in_base_ranges(p.character)) own.push_back(p.character);
            } else {
                customs.emplace_back(static_cast<ImWchar>(id), face);
            }
        }
        std::sort(own.begin(), own.end());
        const ImWchar* ranges = faces.empty() ? nullptr : make_ranges(state, own, true);

        const auto sizes = family == 0 ? std::vector<float>(std::begin(kBodySizes), std::end(kBodySizes))
                                       : std::vector<float>(std::begin(kMonospaceSizes), std::end(kMonospaceSizes));
        for (float size : sizes) {
            const int pixels = std::max(1, static_cast<int>(std::lround(size * density)));
            ImFont* font = add_family_font(atlas, state, family, pixels, ranges, customs);
            state.fonts[static_cast<size_t>(family)][size] = font;
            state.points[font] = size;
        }
    }
    atlas->TexDesiredWidth = atlas_width(atlas);
    atlas->Build();
    paint_customs(atlas, state);
    // Glyphs are drawn at the size they were rasterised at, one texel per
    // pixel; at a fractional density the size in points is then a little
    // off the one asked for (19.5 pixels of a 13-point font are 20).
    for (const auto& entry : state.points) entry.first->Scale = 1.0f / density;
    ImGui::GetIO().FontDefault = state.fonts[0][DEFAULT_BODY_SIZE];
}

}  // namespace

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
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    resolve_new_characters();
    AtlasState& state = atlases()[atlas];
    build_atlas(atlas, state, display_density());
    return atlas->IsBuilt() && !chain(0).empty() && !chain(1).empty() &&
           font_file_data(chain(0)[0].file) != nullptr && font_file_data(chain(1)[0].file) != nullptr;
}

bool refresh_fonts() {
    resolve_new_characters();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    auto it = atlases().find(atlas);
    if (it == atlases().end()) return false;
    AtlasState& state = it->second;
    const float density = display_density();
    if (state.generation == coverage().generation && state.density == density) return false;
    build_atlas(atlas, state, density);
    return true;
}

ImFont* font(FontFamily family, float size) {
    auto it = atlases().find(ImGui::GetIO().Fonts);
    if (it == atlases().end()) return ImGui::GetFont();
    const auto& sizes = it->second.fonts[static_cast<size_t>(family_index(family))];
    if (sizes.empty()) return ImGui::GetFont();
    auto best = sizes.begin();
    for (auto s = sizes.begin(); s != sizes.end(); ++s)
        if (std::fabs(s->first - size) < std::fabs(best->first - size)) best = s;
    return best->second;
}

float font_points(const ImFont* f) { return f->FontSize * f->Scale; }

}  // namespace lorvex::gui

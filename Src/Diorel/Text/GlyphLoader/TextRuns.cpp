// Splits a request's text into runs of one typeface and one direction: character clusters,
// forced line breaks counted on the run before them, explicit embeddings, a typeface per
// cluster, and one HarfBuzz buffer per run.

#include <hb-ft.h>

#include <algorithm>

#include "Src/Diorel/Text/GlyphLoader/internal/BidiTables.h"
#include "Src/Diorel/Text/GlyphLoader/internal/GlyphLoaderImpl.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Impl = GlyphLoader::GlyphLoaderImpl;

constexpr uint32_t JOINER = 0x200D;
constexpr uint32_t LEFT_TO_RIGHT_EMBEDDING = 0x202A;
constexpr uint32_t RIGHT_TO_LEFT_EMBEDDING = 0x202B;
constexpr uint32_t POP_DIRECTIONAL_FORMATTING = 0x202C;

bool isLineBreak(uint32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isInvisible(uint32_t c) {
    if (isLineBreak(c))
        return false;
    return c <= 0x20 || (c >= 0x80 && c <= 0xA0) || c == 0x61C || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202F) || c == 0x205F || c == 0x3000 || c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFC);
}
bool isVariationSelector(uint32_t c) { return c >= 0xFE00 && c <= 0xFE0F; }
bool isEmbeddingControl(uint32_t c) {
    return c == LEFT_TO_RIGHT_EMBEDDING || c == RIGHT_TO_LEFT_EMBEDDING || c == POP_DIRECTIONAL_FORMATTING;
}
bool isNeutral(uint32_t c) {
    return inRanges(neutralRanges(), c) || isInvisible(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == JOINER ||
           isVariationSelector(c);
}
}  // namespace

// The ranges must be sorted and must not overlap, because only one candidate is examined: the last
// range that starts at or before the code. With 10-20 and 30-40, code 25 finds 30-40 as the first
// range beyond it, steps back to 10-20 and fails on 25 <= 20.
bool inRanges(std::span<const CodeRange> ranges, uint32_t code) {
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                        [](uint32_t c, const CodeRange& range) { return c < range.first; });
    return after != ranges.begin() && code <= std::prev(after)->last;
}

void Impl::fillProperties(hb_buffer_t* buffer) const {
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    std::string language;
    if (scene)
        if (LocalizationSystem* localization = servicesOf(scene)->getSystem<Infrastructure::LocalizationSystem>())
            language = localization->getLanguage();
    // An empty language leaves the property unset, and the guess below then takes the process's
    // locale. The guess fills in only what is unset, so the language has to come first.
    hb_buffer_set_language(buffer, hb_language_from_string(language.c_str(), static_cast<int>(language.size())));
    hb_buffer_guess_segment_properties(buffer);
}

std::vector<Impl::GlyphRun> Impl::getRuns(const std::string& text, const std::vector<Primitives::Font*>& fonts,
                                          const std::vector<std::string>& fallbacks, unsigned pointSize, unsigned dpi,
                                          unsigned pixelSize) {
    HbBufferPtr decoded(hb_buffer_create());
    // This buffer serves as a UTF-8 decoder and is not shaped. The cluster of each item is the
    // byte offset of its character in text, which the substr calls and charIndices rely on.
    hb_buffer_add_utf8(decoded.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    unsigned count = 0;
    const hb_glyph_info_t* items = hb_buffer_get_glyph_infos(decoded.get(), &count);
    const auto cp = [items](std::size_t k) { return items[k].codepoint; };
    const auto cl = [items](std::size_t k) { return items[k].cluster; };

    std::vector<GlyphRun> result;
    GlyphRun current;
    // The bottom entry is the base direction of the text, -1 until a run with a direction is
    // finished at that level; explicit embeddings stack 0 or 1 above it.
    std::vector<int> embeddings{-1};
    int embeddingDirection = -1;
    UsedTypefaces used;
    used.max_load_factor(1.0f);
    TypefaceRef previous = nullptr;
    uint32_t counter = 0;

    const auto finish = [&](GlyphRun& run, std::string runText) {
        run.text = std::move(runText);
        fillProperties(run.buffer.get());
        if (run.direction == 0 || run.direction == 1) {
            // The first directed run at the base level settles the base direction, and neutral
            // runs finished before it take it over. A right-to-left run after a neutral one thus
            // turns the neutral run's 2 into 1.
            if (embeddings.back() == -1) {
                for (GlyphRun& earlier : result)
                    if (earlier.direction == 2)
                        earlier.direction = run.direction;
                embeddings.back() = run.direction;
            }
            embeddingDirection = run.direction;
        }
        result.push_back(std::move(run));
        run = GlyphRun();
    };

    std::size_t i = 0;
    while (i < count) {
        std::vector<uint32_t> cluster{cp(i)};
        std::size_t j = i + 1;
        const bool lineBreak = isLineBreak(cp(i));
        bool changesEmbedding = false;
        const auto embed = [&](uint32_t c) {
            if (c == LEFT_TO_RIGHT_EMBEDDING || c == RIGHT_TO_LEFT_EMBEDDING) {
                embeddings.push_back(c == LEFT_TO_RIGHT_EMBEDDING ? 0 : 1);
                changesEmbedding = true;
            } else if (c == POP_DIRECTIONAL_FORMATTING) {
                // A pop without an open embedding is ignored: the bottom entry has to stay, since
                // back() is read without a check for an empty stack.
                changesEmbedding = embeddings.size() > 1;
                if (changesEmbedding)
                    embeddings.pop_back();
            }
        };
        if (lineBreak) {
            while (j < count && isLineBreak(cp(j)))
                cluster.push_back(cp(j++));
        } else {
            embed(cluster.back());
            // Leading invisible characters are held together with the first character that is not
            // invisible, so two spaces and an "a" at the start of a text form one cluster of three
            // and share a typeface.
            while (isInvisible(cluster.back()) && j < count) {
                cluster.push_back(cp(j++));
                embed(cluster.back());
            }
            while (j < count) {
                const uint32_t c = cp(j);
                // The joiner is itself invisible, so this test has to come first: it also takes
                // the character after the joiner. 0x1F468 0x200D 0x1F469 stays one cluster with
                // one typeface; split up, its parts could land in different runs and not form one
                // glyph.
                if (c == JOINER) {
                    cluster.push_back(cp(j++));
                    if (j < count)
                        cluster.push_back(cp(j++));
                } else if (isVariationSelector(c) || (isInvisible(c) && !isEmbeddingControl(c))) {
                    cluster.push_back(cp(j++));
                } else {
                    // An embedding control stops the cluster too, so that it leads the next one,
                    // where embed sees it.
                    break;
                }
            }
        }

        if (lineBreak && current.typeface) {
            // Breaks count only on an open run, and a CR directly before an LF is passed over:
            // 0x0D 0x0A 0x0A counts 2.
            for (std::size_t k = 0; k < cluster.size(); ++k)
                if (!(cluster[k] == 0x0D && k + 1 < cluster.size() && cluster[k + 1] == 0x0A))
                    ++current.lineBreaks;
        }

        const bool neutral = std::all_of(cluster.begin(), cluster.end(), isNeutral);
        int direction = 2;
        if (!neutral) {
            direction =
                std::any_of(cluster.begin(), cluster.end(), [](uint32_t c) { return inRanges(rightToLeftRanges(), c); })
                    ? 1
                    : 0;
            // A run that has been neutral so far adopts the direction of its first directed
            // cluster. This comes before changesDirection is worked out, so leading punctuation is
            // not split from the word after it by direction alone.
            if (current.typeface && current.direction == 2)
                current.direction = direction;
        }
        const bool changesDirection = current.typeface && ((direction == 1 && current.direction == 0) ||
                                                           (direction == 0 && current.direction == 1));

        TypefaceRef typeface = nullptr;
        if (!lineBreak)
            typeface = selectTypeface(cluster, pointSize, dpi, pixelSize, previous, fonts, used, fallbacks);
        previous = typeface;

        const bool newRun =
            !typeface || !current.typeface || typeface->second.face != current.typeface->second.face ||
            changesDirection || changesEmbedding ||
            (static_cast<bool>(typeface->second.ctFont) != static_cast<bool>(current.typeface->second.ctFont));
        if (newRun) {
            if (current.typeface)
                finish(current, text.substr(current.start, cl(i) - current.start));
            // Has to follow finish, which can set embeddingDirection to the direction of the run
            // it closes and would overwrite this one.
            if (changesEmbedding)
                embeddingDirection = embeddings.back();
            if (!typeface) {
                i += cluster.size();
                continue;
            }
            used.insert(typeface);
            current.typeface = typeface;
            current.direction = !neutral ? direction : embeddingDirection == -1 ? 2 : embeddingDirection;
            current.buffer.reset(hb_buffer_create());
            // hb_buffer_add does not set the content type by itself, and guessing properties and
            // shaping both require Unicode content.
            hb_buffer_set_content_type(current.buffer.get(), HB_BUFFER_CONTENT_TYPE_UNICODE);
            current.start = static_cast<int>(cl(i));
            current.charIndices.max_load_factor(1.0f);
        }
        for (std::size_t k = 0; k < cluster.size(); ++k) {
            hb_buffer_add(current.buffer.get(), cp(i + k), cl(i + k));
            current.charIndices[cl(i + k)] = counter;
            counter += cp(i + k) > 0xFFFF ? 2 : 1;
        }
        i += cluster.size();
    }
    if (current.typeface)
        finish(current, text.substr(current.start));
    // No directed run settled the base direction, so a text of punctuation alone reads left to
    // right.
    if (embeddings.back() == -1)
        for (GlyphRun& run : result)
            if (run.direction == 2)
                run.direction = 0;
    return result;
}

HbBufferPtr Impl::shapeText(const std::string& text, FT_Face face) const {
    HbBufferPtr buffer(hb_buffer_create());
    hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    HbFontPtr font(hb_ft_font_create(face, nullptr));
    // 0 asks for FreeType's default loading, hinting included, where HarfBuzz would otherwise load
    // without hinting.
    hb_ft_font_set_load_flags(font.get(), 0);
    fillProperties(buffer.get());
    hb_shape(font.get(), buffer.get(), nullptr, 0);
    return buffer;
}

void Impl::shapeText(hb_font_t* font, hb_buffer_t* buffer) const {
    fillProperties(buffer);
    hb_shape(font, buffer, nullptr, 0);
}

// Returns the bytes from this glyph's cluster up to the next higher cluster, or to the end of the
// text. The whole buffer is searched because right-to-left glyphs come in descending cluster
// order. offset is where text starts in the cluster numbering: with offset 5, text "bcd" and
// clusters 5, 6 and 7, the glyph of cluster 6 gets from 1 and e 7, which is "c". The index glyph
// is not checked and must be valid.
std::string Impl::getOriginalChars(const std::string& text, hb_buffer_t* buffer, int glyph, int offset) {
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const uint32_t c = infos[glyph].cluster;
    uint64_t e = static_cast<uint64_t>(text.size()) + static_cast<uint64_t>(offset);
    bool found = false;
    for (unsigned k = 0; k < count; ++k)
        if (infos[k].cluster > c && (!found || infos[k].cluster < e)) {
            e = infos[k].cluster;
            found = true;
        }
    const std::size_t from = c - static_cast<uint32_t>(offset);
    if (from > text.size())
        return {};
    return text.substr(from, static_cast<std::size_t>(e - c));
}

}  // namespace BV::Diorel::Infrastructure

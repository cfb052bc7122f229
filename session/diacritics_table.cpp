// The table that strips diacritics for character displays: entry i is the letter shown for
// U+00C0 + i. Letters with accents, carons, rings, cedillas, ogoneks, strokes, bars and hooks
// become the Latin letter they are built on, keeping case; characters with no single Latin base
// letter (ligatures, thorn, eth, sharp s, IPA letters, signs) map to themselves.
#include "diacritics_table.h"

namespace vardex {

const std::u32string_view kBezDiakritiky =
    U"AAAAAAÆCEEEEIIII"  // U+00C0
    U"DNOOOOO×OUUUUYÞß"  // U+00D0
    U"aaaaaaæceeeeiiii"  // U+00E0
    U"ðnooooo÷ouuuuyþy"  // U+00F0
    U"AaAaAaCcCcCcCcDd"  // U+0100
    U"DdEeEeEeEeEeGgGg"  // U+0110
    U"GgGgHhHhIiIiIiIi"  // U+0120
    U"IiĲĳJjKkĸLlLlLlL"  // U+0130
    U"lLlNnNnNnnŊŋOoOo"  // U+0140
    U"OoŒœRrRrRrSsSsSs"  // U+0150
    U"SsTtTtTtUuUuUuUu"  // U+0160
    U"UuUuWwYyYZzZzZzſ"  // U+0170
    U"bBBbƄƅƆCcƉDDdƍƎƏ"  // U+0180
    U"ƐFfGƔƕƖIKklƛƜNnO"  // U+0190
    U"OoƢƣPpƦƧƨƩƪtTtTU"  // U+01A0
    U"uƱVYyZzƷƸƹƺƻƼƽƾƿ"  // U+01B0
    U"ǀǁǂǃǄDǆǇLǉǊNǌAaI"  // U+01C0
    U"iOoUuUuUuUuUuǝAa"  // U+01D0
    U"AaǢǣGgGgKkOoOoǮǯ"  // U+01E0
    U"jǱDǳGgǶǷNnAaǼǽOo"  // U+01F0
    U"AaAaEeEeIiIiOoOo"  // U+0200
    U"RrRrUuUuSsTtȜȝHh"  // U+0210
    U"NdȢȣZzAaEeOoOoOo"  // U+0220
    U"OoYylntjȸȹACcLTs"  // U+0230
    U"zɁɂBUɅEeJjɊqRrYy"  // U+0240
    U"ɐɑɒbɔcddɘəɚɛɜɝɞj"  // U+0250
    U"gɡɢɣɤɥhɧiɩɪlllɮɯ"  // U+0260
    U"ɰmnnɴɵɶɷɸɹɺɻrrrɿ"  // U+0270
    U"ʀʁsʃjʅʆʇtuʊvʌʍʎʏ"  // U+0280
    U"zzʒʓʔʕʖʗʘʙʚʛʜjʞʟ"  // U+0290
    U"q"                 // U+02A0
    ;

}  // namespace vardex

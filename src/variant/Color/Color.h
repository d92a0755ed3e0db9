// Color: four 32-bit floats R, G, B, A in the engine's field order, and the table of named web
// colours.
#pragma once

#include <bit>
#include <cstdint>

namespace gd {

// Provides an RGBA colour value and a compile-time table of named colours, reached as
// Color::W3C.Red and the like. The order of declarations carries the design: the table type is
// declared ahead so that Color can have a static member of it, then Color is completed because the
// table stores colours by value, and the table object is defined last, once both types and its
// helper exist. Most entries pass through one helper that turns three bytes into opaque floats,
// while four are built from a stored bit pattern instead. The table is constant data, so reading
// it needs no setup call.
struct NamedColors;

// Plain aggregate with no constructors, which is what lets the table and the helper fill it by
// position with braces. A default-made Color is all zeros, that is transparent black, not opaque
// black. Nothing clamps or checks the channels: values below 0, above 1 or NaN are stored as
// given.
struct Color {
    // The channels must stay in this order, since Color{x, 0, 0, 1.0f} and the helper's return
    // list assign by position. Swapping two of them would still compile, as they share one type,
    // and would silently change the colours.
    float R = 0;
    float G = 0;
    float B = 0;
    // Alpha also defaults to 0, so Color{1, 0, 0} is a fully transparent red. Code that wants an
    // opaque colour has to give the fourth value, as the table entries do.
    float A = 0;

    // The 140 named web colours, each channel its byte value over 255, alpha 1.
    static const NamedColors W3C;

    // Compares the four floats exactly, with no tolerance, and alpha counts as well. A channel
    // that differs in its last bit makes two colours unequal, a NaN channel makes a colour unequal
    // even to itself, and 0 equals -0. For example, W3C.Gray does not equal detail::Named(128,
    // 128, 128), because its channels hold a slightly larger float.
    friend constexpr bool operator==(Color, Color) = default;
};

// The order of these members is tied to the initialiser of Color::W3C, which fills them by
// position; the names at the ends of its lines are comments that the compiler does not check. A
// colour added here needs its value at the same place there. As the members share one type, a
// swapped pair compiles and gives two names each other's colour, and an entry missing in the
// middle moves each later value up by one name.
struct NamedColors {
    Color AliceBlue;
    Color AntiqueWhite;
    // Same value as Cyan, (0, 255, 255), so the two compare equal and a search of the table by
    // value cannot tell which name was meant.
    Color Aqua;
    Color AquaMarine;
    Color Azure;
    Color Beige;
    Color Bisque;
    // Differs from a default Color in alpha alone: this is (0, 0, 0, 1), the default is (0, 0, 0,
    // 0), and the two compare unequal.
    Color Black;
    Color BlanchedAlmond;
    Color Blue;
    Color BlueViolet;
    Color Brown;
    Color BurlyWood;
    Color CadetBlue;
    Color Chartreuse;
    Color Chocolate;
    Color Coral;
    Color CornflowerBlue;
    Color Cornsilk;
    Color Crimson;
    Color Cyan;
    Color DarkBlue;
    Color DarkCyan;
    Color DarkGoldenrod;
    // Lighter than Gray in spite of its name: 169 per channel against about 128. DimGray, at 105,
    // is the one that is darker than Gray.
    Color DarkGray;
    Color DarkGreen;
    Color DarkKhaki;
    Color DarkMagenta;
    Color DarkOliveGreen;
    Color DarkOrange;
    Color DarkOrchid;
    Color DarkRed;
    Color DarkSalmon;
    Color DarkSeaGreen;
    Color DarkSlateBlue;
    Color DarkSlateGray;
    Color DarkTurquoise;
    Color DarkViolet;
    Color DeepPink;
    Color DeepSkyBlue;
    Color DimGray;
    Color DodgerBlue;
    Color FireBrick;
    Color FloralWhite;
    Color ForestGreen;
    // Same value as Magenta, (255, 0, 255); the two compare equal.
    Color Fuchsia;
    Color Gainsboro;
    Color GhostWhite;
    Color Gold;
    Color Goldenrod;
    // Built from kReplaced128 rather than by the helper. That single is about 0.50196099, while
    // 128 / 255 rounds to about 0.50196081, three representable steps lower. Turning the entry
    // into Named(128, 128, 128) would look the same on screen but break exact comparisons with the
    // stored value.
    Color Gray;
    // The half-bright green, with G at kReplaced128; full green (0, 255, 0) is Lime. Its G equals
    // the channels of Gray bit for bit, but not the G of Olive or Teal, which comes from 128 /
    // 255.
    Color Green;
    Color GreenYellow;
    Color Honeydew;
    Color HotPink;
    Color IndianRed;
    Color Indigo;
    Color Ivory;
    Color Khaki;
    Color Lavender;
    Color LavenderBlush;
    Color LawnGreen;
    Color LemonChiffon;
    Color LightBlue;
    Color LightCoral;
    Color LightCyan;
    // Holds (238, 221, 130), a separate colour from Goldenrod (218, 165, 32) and PaleGoldenrod
    // (238, 232, 170).
    Color LightGoldenrod;
    Color LightGray;
    Color LightGreen;
    Color LightPink;
    Color LightSalmon;
    Color LightSeaGreen;
    Color LightSkyBlue;
    Color LightSlateGray;
    Color LightSteelBlue;
    Color LightYellow;
    // Full-intensity green: G is 255 / 255, exactly 1, with R and B at 0.
    Color Lime;
    Color LimeGreen;
    Color Linen;
    Color Magenta;
    // R is kReplaced128, the same single as in Purple, so those two differ in B alone.
    Color Maroon;
    Color MediumAquamarine;
    Color MediumBlue;
    Color MediumOrchid;
    Color MediumPurple;
    Color MediumSeaGreen;
    Color MediumSlateBlue;
    Color MediumTurquoise;
    Color MediumVioletRed;
    Color MidnightBlue;
    Color MintCream;
    Color MistyRose;
    Color Moccasin;
    Color NavajoWhite;
    // Its 128 goes through the helper, so B is 128 / 255 and not kReplaced128. Comparing it with
    // the B of Purple gives false although both stand for byte 128.
    Color NavyBlue;
    Color OldLace;
    // R and G are both the plain 128 / 255 from the helper, unlike the 128 channels of Gray,
    // Green, Maroon and Purple.
    Color Olive;
    Color OliveDrab;
    Color Orange;
    Color OrangeRed;
    Color Orchid;
    Color PaleGoldenrod;
    Color PaleGreen;
    Color PaleTurquoise;
    Color PaleVioletRed;
    Color PapayaWhip;
    Color PeachPuff;
    Color Peru;
    Color Pink;
    Color Plum;
    Color PowderBlue;
    // R and B carry kReplaced128, with G at 0. RebeccaPurple, the next member, is an unrelated
    // value.
    Color Purple;
    // A handy check of the byte conversion: (102, 51, 153) becomes about (0.4, 0.2, 0.6) with
    // alpha 1.
    Color RebeccaPurple;
    Color Red;
    Color RosyBrown;
    Color RoyalBlue;
    Color SaddleBrown;
    Color Salmon;
    Color SandyBrown;
    Color SeaGreen;
    Color SeaShell;
    Color Sienna;
    Color Silver;
    Color SkyBlue;
    Color SlateBlue;
    Color SlateGray;
    Color Snow;
    Color SpringGreen;
    Color SteelBlue;
    Color Tan;
    // Uses the plain 128 / 255 for G and B, so its G is not equal to the G of Green.
    Color Teal;
    Color Thistle;
    Color Tomato;
    Color Turquoise;
    Color Violet;
    Color Wheat;
    // 255 / 255 is exactly 1, so this equals Color{1, 1, 1, 1} without any rounding.
    Color White;
    Color WhiteSmoke;
    Color Yellow;
    // Not the same as GreenYellow: this is (154, 205, 50), that one (173, 255, 47). Being the last
    // member, it is the one left at the Color defaults, transparent black, if the initialiser is
    // an entry short; an entry too many is a compile error.
    Color YellowGreen;
};

namespace detail {
// Gray, Green, Maroon and Purple were replaced by their web values after the X11 ones; their
// 128 channels carry this slightly different single, which the table keeps.
inline constexpr float kReplaced128 = std::bit_cast<float>(std::uint32_t{0x3F008084});

// Maps each byte 0 to 255 onto 0 to 1, with both ends exact, and can run at compile time, which
// the constexpr table requires. The byte parameters keep the result in range, but a larger number
// passed in wraps before the division: 256 arrives as 0.
constexpr Color Named(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept {
    // Each byte is made a float before dividing; dividing as integers would give 0 for anything
    // below 255. For example, 51 gives 51 / 255, about 0.2. Alpha is written out because the
    // member's own default is 0, which would make the colour invisible.
    return {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 1.0f};
}
} // namespace detail

// Defined here and not in the class because a constexpr object needs the complete NamedColors,
// which itself needs the complete Color. Being inline, it can sit in a header included by many
// sources and still be one object; being constexpr, it has its values before any run-time
// initialisation, so other statics may read it whatever their order. Entries match the members of
// NamedColors by position alone, so keep both lists in step.
inline constexpr NamedColors Color::W3C{
    detail::Named(240, 248, 255),                                                  // AliceBlue
    detail::Named(250, 235, 215),                                                  // AntiqueWhite
    detail::Named(0, 255, 255),                                                    // Aqua
    detail::Named(127, 255, 212),                                                  // AquaMarine
    detail::Named(240, 255, 255),                                                  // Azure
    detail::Named(245, 245, 220),                                                  // Beige
    detail::Named(255, 228, 196),                                                  // Bisque
    detail::Named(0, 0, 0),                                                        // Black
    detail::Named(255, 235, 205),                                                  // BlanchedAlmond
    detail::Named(0, 0, 255),                                                      // Blue
    detail::Named(138, 43, 226),                                                   // BlueViolet
    detail::Named(165, 42, 42),                                                    // Brown
    detail::Named(222, 184, 135),                                                  // BurlyWood
    detail::Named(95, 158, 160),                                                   // CadetBlue
    detail::Named(127, 255, 0),                                                    // Chartreuse
    detail::Named(210, 105, 30),                                                   // Chocolate
    detail::Named(255, 127, 80),                                                   // Coral
    detail::Named(100, 149, 237),                                                  // CornflowerBlue
    detail::Named(255, 248, 220),                                                  // Cornsilk
    detail::Named(220, 20, 60),                                                    // Crimson
    detail::Named(0, 255, 255),                                                    // Cyan
    detail::Named(0, 0, 139),                                                      // DarkBlue
    detail::Named(0, 139, 139),                                                    // DarkCyan
    detail::Named(184, 134, 11),                                                   // DarkGoldenrod
    detail::Named(169, 169, 169),                                                  // DarkGray
    detail::Named(0, 100, 0),                                                      // DarkGreen
    detail::Named(189, 183, 107),                                                  // DarkKhaki
    detail::Named(139, 0, 139),                                                    // DarkMagenta
    detail::Named(85, 107, 47),                                                    // DarkOliveGreen
    detail::Named(255, 140, 0),                                                    // DarkOrange
    detail::Named(153, 50, 204),                                                   // DarkOrchid
    detail::Named(139, 0, 0),                                                      // DarkRed
    detail::Named(233, 150, 122),                                                  // DarkSalmon
    detail::Named(143, 188, 143),                                                  // DarkSeaGreen
    detail::Named(72, 61, 139),                                                    // DarkSlateBlue
    detail::Named(47, 79, 79),                                                     // DarkSlateGray
    detail::Named(0, 206, 209),                                                    // DarkTurquoise
    detail::Named(148, 0, 211),                                                    // DarkViolet
    detail::Named(255, 20, 147),                                                   // DeepPink
    detail::Named(0, 191, 255),                                                    // DeepSkyBlue
    detail::Named(105, 105, 105),                                                  // DimGray
    detail::Named(30, 144, 255),                                                   // DodgerBlue
    detail::Named(178, 34, 34),                                                    // FireBrick
    detail::Named(255, 250, 240),                                                  // FloralWhite
    detail::Named(34, 139, 34),                                                    // ForestGreen
    detail::Named(255, 0, 255),                                                    // Fuchsia
    detail::Named(220, 220, 220),                                                  // Gainsboro
    detail::Named(248, 248, 255),                                                  // GhostWhite
    detail::Named(255, 215, 0),                                                    // Gold
    detail::Named(218, 165, 32),                                                   // Goldenrod
    Color{detail::kReplaced128, detail::kReplaced128, detail::kReplaced128, 1.0f}, // Gray
    Color{0, detail::kReplaced128, 0, 1.0f},                                       // Green
    detail::Named(173, 255, 47),                                                   // GreenYellow
    detail::Named(240, 255, 240),                                                  // Honeydew
    detail::Named(255, 105, 180),                                                  // HotPink
    detail::Named(205, 92, 92),                                                    // IndianRed
    detail::Named(75, 0, 130),                                                     // Indigo
    detail::Named(255, 255, 240),                                                  // Ivory
    detail::Named(240, 230, 140),                                                  // Khaki
    detail::Named(230, 230, 250),                                                  // Lavender
    detail::Named(255, 240, 245),                                                  // LavenderBlush
    detail::Named(124, 252, 0),                                                    // LawnGreen
    detail::Named(255, 250, 205),                                                  // LemonChiffon
    detail::Named(173, 216, 230),                                                  // LightBlue
    detail::Named(240, 128, 128),                                                  // LightCoral
    detail::Named(224, 255, 255),                                                  // LightCyan
    detail::Named(238, 221, 130),                                                  // LightGoldenrod
    detail::Named(211, 211, 211),                                                  // LightGray
    detail::Named(144, 238, 144),                                                  // LightGreen
    detail::Named(255, 182, 193),                                                  // LightPink
    detail::Named(255, 160, 122),                                                  // LightSalmon
    detail::Named(32, 178, 170),                                                   // LightSeaGreen
    detail::Named(135, 206, 250),                                                  // LightSkyBlue
    detail::Named(119, 136, 153),                                                  // LightSlateGray
    detail::Named(176, 196, 222),                                                  // LightSteelBlue
    detail::Named(255, 255, 224),                                                  // LightYellow
    detail::Named(0, 255, 0),                                                      // Lime
    detail::Named(50, 205, 50),                                                    // LimeGreen
    detail::Named(250, 240, 230),                                                  // Linen
    detail::Named(255, 0, 255),                                                    // Magenta
    Color{detail::kReplaced128, 0, 0, 1.0f},                                       // Maroon
    detail::Named(102, 205, 170),                               // MediumAquamarine
    detail::Named(0, 0, 205),                                   // MediumBlue
    detail::Named(186, 85, 211),                                // MediumOrchid
    detail::Named(147, 112, 219),                               // MediumPurple
    detail::Named(60, 179, 113),                                // MediumSeaGreen
    detail::Named(123, 104, 238),                               // MediumSlateBlue
    detail::Named(72, 209, 204),                                // MediumTurquoise
    detail::Named(199, 21, 133),                                // MediumVioletRed
    detail::Named(25, 25, 112),                                 // MidnightBlue
    detail::Named(245, 255, 250),                               // MintCream
    detail::Named(255, 228, 225),                               // MistyRose
    detail::Named(255, 228, 181),                               // Moccasin
    detail::Named(255, 222, 173),                               // NavajoWhite
    detail::Named(0, 0, 128),                                   // NavyBlue
    detail::Named(253, 245, 230),                               // OldLace
    detail::Named(128, 128, 0),                                 // Olive
    detail::Named(107, 142, 35),                                // OliveDrab
    detail::Named(255, 165, 0),                                 // Orange
    detail::Named(255, 69, 0),                                  // OrangeRed
    detail::Named(218, 112, 214),                               // Orchid
    detail::Named(238, 232, 170),                               // PaleGoldenrod
    detail::Named(152, 251, 152),                               // PaleGreen
    detail::Named(175, 238, 238),                               // PaleTurquoise
    detail::Named(219, 112, 147),                               // PaleVioletRed
    detail::Named(255, 239, 213),                               // PapayaWhip
    detail::Named(255, 218, 185),                               // PeachPuff
    detail::Named(205, 133, 63),                                // Peru
    detail::Named(255, 192, 203),                               // Pink
    detail::Named(221, 160, 221),                               // Plum
    detail::Named(176, 224, 230),                               // PowderBlue
    Color{detail::kReplaced128, 0, detail::kReplaced128, 1.0f}, // Purple
    detail::Named(102, 51, 153),                                // RebeccaPurple
    detail::Named(255, 0, 0),                                   // Red
    detail::Named(188, 143, 143),                               // RosyBrown
    detail::Named(65, 105, 225),                                // RoyalBlue
    detail::Named(139, 69, 19),                                 // SaddleBrown
    detail::Named(250, 128, 114),                               // Salmon
    detail::Named(244, 164, 96),                                // SandyBrown
    detail::Named(46, 139, 87),                                 // SeaGreen
    detail::Named(255, 245, 238),                               // SeaShell
    detail::Named(160, 82, 45),                                 // Sienna
    detail::Named(192, 192, 192),                               // Silver
    detail::Named(135, 206, 235),                               // SkyBlue
    detail::Named(106, 90, 205),                                // SlateBlue
    detail::Named(112, 128, 144),                               // SlateGray
    detail::Named(255, 250, 250),                               // Snow
    detail::Named(0, 255, 127),                                 // SpringGreen
    detail::Named(70, 130, 180),                                // SteelBlue
    detail::Named(210, 180, 140),                               // Tan
    detail::Named(0, 128, 128),                                 // Teal
    detail::Named(216, 191, 216),                               // Thistle
    detail::Named(255, 99, 71),                                 // Tomato
    detail::Named(64, 224, 208),                                // Turquoise
    detail::Named(238, 130, 238),                               // Violet
    detail::Named(245, 222, 179),                               // Wheat
    detail::Named(255, 255, 255),                               // White
    detail::Named(245, 245, 245),                               // WhiteSmoke
    detail::Named(255, 255, 0),                                 // Yellow
    detail::Named(154, 205, 50),                                // YellowGreen
};

} // namespace gd

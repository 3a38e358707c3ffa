/*
 * Builds the two tables that turn codes in forum messages into HTML and keeps one copy of each.
 * The accessors build their table on first use and then hand out the same object, so
 * InitMarkupTables merely moves that work to an earlier moment. Readers try the rows from the top
 * at each position of an upper-cased text and take the first that fits. A code must therefore be
 * stored in upper case, and one that begins another would have to stand below it.
 */
#include "core/MarkupTables.h"

#include "base/TextUtil.h"

namespace pw {

namespace {

// These codes are stored as typed, so a new one has to be written in upper case or ApplyStyleCodes
// will not find it. Sizes 1 to 5 have a row; "[SIZE=6]" stays in the message as text. The last row
// escapes the less-than sign; replacements are not scanned again, so the tags from the other rows
// are left alone.
std::vector<TStyleCode> MakeStyleCodes() {
    return {
        {"[B]", "<b>"},
        {"[I]", "<i>"},
        {"[U]", "<u>"},
        {"[/B]", "</b>"},
        {"[/I]", "</i>"},
        {"[/U]", "</u>"},
        {"[SIZE=1]", R"(<font size="1">)"},
        {"[SIZE=2]", R"(<font size="2">)"},
        {"[SIZE=3]", R"(<font size="3">)"},
        {"[SIZE=4]", R"(<font size="4">)"},
        {"[SIZE=5]", R"(<font size="5">)"},
        // Not in the old table, where a size ran to the end of the page: typed as the other
        // codes close, it was shown as text.
        {"[/SIZE]", "</font>"},
        {"<", "&lt;"},
    };
}

// Each spelling needs its own row: ":-D" and ":d" lead to the same image.
std::vector<TEmotion> MakeEmotions() {
    struct Row {
        const char* code;
        const char* image;
        const char* alt;
        bool quoted;
    };
    static const Row rows[] = {
        {"(Y)", "thumbs_up.gif", "Thumbs up!", false},
        {"(N)", "thumbs_down.gif", "Booh!", false},
        {"(B)", "beer_yum.gif", "Beer!", false},
        {"(D)", "martini_shaken.gif", "Cocktail", false},
        {"(X)", "girl_handsacrossamerica.gif", "Girl", false},
        {"(Z)", "guy_handsacrossamerica.gif", "Boy", false},
        {":-[", "bat.gif", "Vampire (killer)", false},
        {":[", "bat.gif", "Vampire (killer)", false},
        {"(})", "girl_hug.gif", "Hug right", true},
        {"({)", "dude_hug.gif", "Hug left", true},
        {":-)", "regular_smile.gif", "Smiley", false},
        {":)", "regular_smile.gif", "Smiley", false},
        {":-D", "teeth_smile.gif", "Big smile!", true},
        {":d", "teeth_smile.gif", "Big smile!", true},
        {":-O", "omg_smile.gif", "Smiley says oh my god!", true},
        {":o", "omg_smile.gif", "Smiley says oh my god!", true},
        {":-P", "tounge_smile.gif", "Smileys sticks tounge out", true},
        {":p", "tounge_smile.gif", "Smileys sticks tounge out", true},
        {";-)", "wink_smile.gif", "Winking smiley", true},
        {";)", "wink_smile.gif", "Winking smiley", true},
        {":-(", "sad_smile.gif", "Sad smiley", true},
        {":(", "sad_smile.gif", "Sad smiley", true},
        {":-S", "confused_smile.gif", "Grumpy smiley", true},
        {":s", "confused_smile.gif", "Grumpy smiley", true},
        {":-|", "whatchutalkingabout_smile.gif", "Strict smiley", true},
        {":|", "whatchutalkingabout_smile.gif", "Strict smiley", true},
        {":'(", "cry_smile.gif", "Crying smiley", true},
        {":$", "embaressed_smile.gif", "Shy smiley", true},
        {":-$", "embaressed_smile.gif", "Shy smiley", true},
        {"(H)", "shades_smile.gif", "Smiley with sunglasses", true},
        {":-@", "angry_smile.gif", "Mad smiley", true},
        {":@", "angry_smile.gif", "Mad smiley", true},
        {"(A)", "angel_smile.gif", "Angel alike smiley", true},
        {"(6)", "devil_smile.gif", "Devil alike smiley", true},
        {"(L)", "heart.gif", "Red heart", true},
        {"(U)", "broken_heart.gif", "Broken heart", true},
        {"(K)", "kiss.gif", "Red lips", true},
        {"(G)", "present.gif", "Gift with bow", true},
        {"(F)", "rose.gif", "Red rose", true},
        {"(W)", "wilted_rose.gif", "Withered rose", true},
        {"(P)", "camera.gif", "Camera", false},
        {"(~)", "film.gif", "Movie", false},
        {"(T)", "phone.gif", "Phone", false},
        {"(@)", "kittykay.gif", "Cat face", false},
        {"(&)", "bowwow.gif", "Dog face", false},
        {"(C)", "coffee.gif", "Coffee", false},
        {"(I)", "lightbulb.gif", "Lamp", false},
        {"(S)", "moon.gif", "Half moon", true},
        {"(*)", "star.gif", "Star", false},
        {"(8)", "musical_note.gif", "Musical note", true},
        {"(E)", "envelope.gif", "Envelope", false},
        {"(^)", "cake.gif", "Birthday card", false},
        {"(O)", "clock.gif", "Clock", false},
    };
    std::vector<TEmotion> out;
    for (const Row& r : rows) {
        TEmotion e;
        // Rows such as ":d" are typed in lower case; folded to ":D" they can match the upper-cased
        // text.
        e.Code = UpperCase(r.code);
        e.Image = r.image;
        // Emoticons adds no quote marks after alt=, so a quoted row carries them in Alt: Hug left
        // is stored as 10 characters instead of 8.
        e.Alt = r.quoted ? std::string("\"") + r.alt + "\"" : r.alt;
        // This is how far Emoticons moves on after a hit: 3 for "(Y)", 2 for ":D".
        e.CodeLength = static_cast<std::int32_t>(e.Code.size());
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace

const std::vector<TStyleCode>& StyleCodes() {
    // A function-local static is built once, even if several threads call at the same time.
    static const std::vector<TStyleCode> table = MakeStyleCodes();
    return table;
}

const std::vector<TEmotion>& Emotions() {
    static const std::vector<TEmotion> table = MakeEmotions();
    return table;
}

void InitMarkupTables() {
    StyleCodes();
    Emotions();
}

} // namespace pw

/*
 * Checks how lyric text becomes syllables and how the language of notes and tracks is decided. A
 * lyric is read under a language, with Auto choosing between English and Japanese; typed phonemes
 * replace that reading and set ph_manual. Later steps compare a note's stored syllables with what
 * its lyric would give: a match reveals the language, and a mismatch marks syllables that must be
 * left alone. Adjustment rows are tied to syllables by position and name, so they depend on the
 * syllables being set first.
 */
#include "model/lyrics.h"

#include <gtest/gtest.h>

#include "model/notes_for_tests.h"

namespace {

using namespace model_test;

TEST(ModelLyrics, RestLyricsGiveNoSyllables) {
    // Surrounding spaces are ignored, but case is not: "br" and "cl" are rests, while "BR" and
    // "Cl" are read as words, as checked below the loop. "R" is a rest in both cases.
    for (const char* lyric : {"-", "  -  ", "+", "R", "r", "br", "cl", "+~", "", "   "}) {
        for (Language language : {Language::Auto, Language::English, Language::Japanese}) {
            EXPECT_TRUE(lyric_to_syllables(lyric, language).empty()) << lyric;
        }
    }
    EXPECT_FALSE(lyric_to_syllables("BR", Language::English).empty());
    EXPECT_FALSE(lyric_to_syllables("Cl", Language::English).empty());
}

TEST(ModelLyrics, AutoPicksTheReading) {
    // "hello" is a dictionary word (HH AH0 L OW1); "a ka" ends in a romaji syllable.
    EXPECT_EQ(lyric_to_syllables("hello", Language::Auto), (std::vector<SylData>{syl({"h"}, "AH"), syl({"l"}, "OW")}));
    // Only the last syllable survives in this reading; the leading "a" gives no syllable of its
    // own.
    EXPECT_EQ(lyric_to_syllables("a ka", Language::Auto), (std::vector<SylData>{syl({"k"}, "a")}));
    EXPECT_EQ(lyric_to_syllables("a", Language::Auto), (std::vector<SylData>{syl({}, "a")}));
    EXPECT_EQ(lyric_to_syllables("i", Language::Auto), (std::vector<SylData>{syl({}, "i")}));
    // A kana makes the text Japanese; its latin letters are skipped.
    EXPECT_EQ(lyric_to_syllables("laら", Language::Auto), (std::vector<SylData>{syl({"r"}, "a")}));
    EXPECT_EQ(lyric_to_syllables(" ka ", Language::Japanese), (std::vector<SylData>{syl({"k"}, "a")}));
    // The same letter gives different vowels: "AH" when English is asked for, but "a" under Auto.
    EXPECT_EQ(lyric_to_syllables("a", Language::English), (std::vector<SylData>{syl({}, "AH")}));
    EXPECT_EQ(lyric_to_syllables("hello", Language::Japanese), (std::vector<SylData>{syl({"h"}, "o")}));
}

TEST(ModelLyrics, DefaultNoteLyric) {
    struct Case {
        const char* setting;
        Language language;
        const char* expected;
    };
    // The setting is trimmed, and an empty one becomes "a". In English a lone lowercase "a",
    // whether typed or filled in, becomes "ah", while "A" and longer text stay as they are.
    const Case cases[] = {
        {"", Language::Auto, "a"},        {"  ", Language::Japanese, "a"}, {"", Language::English, "ah"},
        {" a ", Language::English, "ah"}, {"A", Language::English, "A"},   {"la", Language::English, "la"},
        {"a", Language::Japanese, "a"},   {" la ", Language::Auto, "la"},
    };
    for (const Case& c : cases) EXPECT_EQ(default_note_lyric(c.setting, c.language), c.expected) << c.setting;
}

TEST(ModelLyrics, PhonemeTextOfANote) {
    NoteData note;
    note.syls = {syl({"s"}, "IH", {"ng"}), syl({}, "AA")};
    EXPECT_EQ(note_phoneme_text(note), "s IH ng AA");
    // The index counts separately for each kind, 0 for consonants and 1 for vowels. "ng" is
    // therefore consonant 1 and "AA" vowel 1, though they stand third and fourth.
    // set_syllable_adjust takes the same pair of kind and index.
    std::vector<PhonemeRow> rows = list_syllable_phonemes(note);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].text, "s");
    EXPECT_EQ(rows[0].kind, 0);
    EXPECT_EQ(rows[0].index, 0u);
    EXPECT_EQ(rows[1].kind, 1);
    EXPECT_EQ(rows[1].index, 0u);
    EXPECT_EQ(rows[2].text, "ng");
    EXPECT_EQ(rows[2].index, 1u);
    EXPECT_EQ(rows[3].text, "AA");
    EXPECT_EQ(rows[3].index, 1u);
    EXPECT_EQ(note_phoneme_text(NoteData{}), "");
}

TEST(ModelLyrics, TypedPhonemes) {
    struct Case {
        const char* text;
        std::vector<SylData> expected;
    };
    // A consonant between two vowels opens the next syllable, so the bar in "k a | s a" changes
    // nothing, but "ng" closes the one before it. Consonants after the last vowel close the last
    // syllable. Names are brought to one spelling, such as "HH" to "h" and "ax" to "AH", yet case
    // matters for "R", which gives "rr" where "r" gives "r". "N" can form a syllable alone.
    const Case cases[] = {
        {"k a | s a", {syl({"k"}, "a"), syl({"s"}, "a")}},
        {"k a s a", {syl({"k"}, "a"), syl({"s"}, "a")}},
        {"s t r iy t", {syl({"s", "t", "r"}, "IY", {"t"})}},
        {"HH AH", {syl({"h"}, "AH")}},
        {"ax", {syl({}, "AH")}},
        {"AXH", {syl({}, "AH")}},
        {"R aa", {syl({"rr"}, "AA")}},
        {"r aa", {syl({"r"}, "AA")}},
        {"s IH ng AA", {syl({"s"}, "IH", {"ng"}), syl({}, "AA")}},
        {"k a t a", {syl({"k"}, "a"), syl({"t"}, "a")}},
        {"A", {syl({}, "a")}},
        {"N", {syl({}, "N")}},
    };
    for (const Case& c : cases) {
        NoteData note;
        note.lyric = "x";
        ASSERT_TRUE(split_phonemes_into_syllables(note, c.text, Language::English).has_value()) << c.text;
        EXPECT_EQ(note.syls, c.expected) << c.text;
        // Success marks the syllables as typed, which later keeps resyllabify_notes from replacing
        // them.
        EXPECT_TRUE(note.ph_manual);
    }
}

TEST(ModelLyrics, TypedPhonemeFailuresLeaveTheNote) {
    NoteData note;
    note.lyric = "la";
    note.syls = {syl({"l"}, "a")};
    // The copy covers the whole note, so a failure may not leave even ph_manual changed. In "k a
    // xyz" the first two phonemes are valid, so nothing may be stored before the entire text has
    // been read.
    NoteData before = note;
    Result<void> s = split_phonemes_into_syllables(note, "k", Language::Japanese);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), "phonemes need at least one vowel");
    EXPECT_EQ(note, before);
    s = split_phonemes_into_syllables(note, "k a xyz", Language::Japanese);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), "unknown phoneme \"xyz\"");
    EXPECT_EQ(note, before);
}

TEST(ModelLyrics, EmptyPhonemeTextHandsTheNoteBackToItsLyric) {
    NoteData note;
    note.lyric = "ka";
    note.syls = {syl({"s"}, "a")};
    note.ph_manual = true;
    // Blank text is not an error, although it holds no vowel: it clears ph_manual and derives the
    // syllables from the lyric again, so the typed "s" gives way to the "k" of "ka".
    ASSERT_TRUE(split_phonemes_into_syllables(note, "  ", Language::Japanese).has_value());
    EXPECT_FALSE(note.ph_manual);
    EXPECT_EQ(note.syls, (std::vector<SylData>{syl({"k"}, "a")}));
}

TEST(ModelLyrics, NoteFromLyric) {
    NoteData n = NoteData::from_lyric(" ka", 480, 240, 62);
    // The lyric is stored as given, leading space included; only the reading ignores the space.
    EXPECT_EQ(n.lyric, " ka");
    EXPECT_EQ(n.tick, 480.0);
    EXPECT_EQ(n.len, 240.0);
    EXPECT_EQ(n.pitch, 62.0);
    EXPECT_EQ(n.syls, (std::vector<SylData>{syl({"k"}, "a")}));
    EXPECT_FALSE(n.ph_manual);
    EXPECT_TRUE(n.vibrato);
    EXPECT_EQ(n.velocity, 1.0);
    EXPECT_FALSE(n.language || n.group || n.pitch_curve || n.pitch_delta);
    EXPECT_EQ(n.style, NoteStyle{});
}

TEST(ModelLyrics, SyllableAdjustments) {
    NoteData n;
    n.syls = {syl({"k"}, "a", {"n"}), syl({"t"}, "i")};
    // Setting one vowel fills the list for all vowels, with neutral rows for the others, because
    // rows are matched by position. The consonant list is separate and stays empty.
    n.set_syllable_adjust(1, 1, 2.0, 0.5);
    EXPECT_EQ(n.style.vowels, (std::vector<PhAdj>{{"a", 1, 1}, {"i", 2, 0.5}}));
    EXPECT_TRUE(n.style.phonemes.empty());
    // Consonants are counted across syllables, k, n, t, so index 2 is the "t" of the second
    // syllable.
    n.set_syllable_adjust(0, 2, 1.5, 1.0);
    EXPECT_EQ(n.style.phonemes, (std::vector<PhAdj>{{"k", 1, 1}, {"n", 1, 1}, {"t", 1.5, 1}}));
    // back to neutral empties the list
    n.set_syllable_adjust(1, 1, 1.0, 1.0);
    EXPECT_TRUE(n.style.vowels.empty());
    // an index outside sets nothing, the list is still rebuilt
    n.set_syllable_adjust(0, 9, 3.0, 3.0);
    EXPECT_EQ(n.style.phonemes.size(), 3u);
    // after the syllables change, moved phonemes start again at 1.0
    n.syls = {syl({"t"}, "a"), syl({"k"}, "i", {"n"})};
    // The old rows k, n, t now face t, k, n. No position has the same name, so the 1.5 of "t" is
    // not carried to its new place, and a list that is neutral throughout is emptied.
    n.set_syllable_adjust(0, 0, 1.0, 1.0);
    EXPECT_TRUE(n.style.phonemes.empty());
}

TEST(ModelLyrics, GuessNoteLanguage) {
    NoteData romaji;
    romaji.lyric = "ka";
    romaji.syls = lyric_to_syllables("ka", Language::Japanese);
    // The guess compares the stored syllables with each language's reading of the lyric; "ka" was
    // stored with its Japanese reading.
    EXPECT_EQ(guess_note_language(romaji), Language::Japanese);
    NoteData word;
    word.lyric = "hello";
    word.syls = lyric_to_syllables("hello", Language::English);
    EXPECT_EQ(guess_note_language(word), Language::English);
    NoteData rest;
    rest.lyric = "R";
    // A rest has no syllables to compare, so it gives no guess rather than a default.
    EXPECT_FALSE(guess_note_language(rest).has_value());
    NoteData imported;  // matches neither: the Auto rule decides
    imported.lyric = "hello";
    imported.syls = {syl({"x"}, "o")};
    EXPECT_EQ(guess_note_language(imported), Language::English);
    imported.lyric = "so ka";
    EXPECT_EQ(guess_note_language(imported), Language::Japanese);
}

TEST(ModelLyrics, NormalizeAutoTrack) {
    TrackData t;
    t.language = Language::Auto;
    for (const char* lyric : {"ka", "sa", "ta", "na", "ha", "ma", "ya", "ra", "wa", "ko"}) {
        NoteData n;
        n.lyric = lyric;
        n.syls = lyric_to_syllables(lyric, Language::Japanese);
        t.notes.push_back(n);
    }
    for (const char* lyric : {"hello", "world", "strong"}) {
        NoteData n;
        n.lyric = lyric;
        n.syls = lyric_to_syllables(lyric, Language::English);
        t.notes.push_back(n);
    }
    // Ten Japanese notes stand against three English ones, so the track becomes Japanese. Notes
    // that agree with the track carry no language of their own, and the three others are marked
    // English.
    t.normalize_after_load();
    EXPECT_EQ(t.language, Language::Japanese);
    for (size_t i = 0; i < 10; ++i) EXPECT_FALSE(t.notes[i].language.has_value());
    for (size_t i = 10; i < 13; ++i) EXPECT_EQ(t.notes[i].language, Language::English);
}

TEST(ModelLyrics, NormalizeRestsAndExplicitTracks) {
    TrackData rests;
    rests.language = Language::Auto;
    for (const char* lyric : {"R", "-"}) {
        NoteData n;
        n.lyric = lyric;
        rests.notes.push_back(n);
    }
    rests.normalize_after_load();
    // With nothing to guess from, an Auto track still has to end on a definite language, which is
    // English; the rests themselves stay unmarked.
    EXPECT_EQ(rests.language, Language::English);
    EXPECT_FALSE(rests.notes[0].language || rests.notes[1].language);

    TrackData english;
    english.language = Language::English;
    NoteData a;
    a.lyric = "ka";
    a.syls = lyric_to_syllables("ka", Language::Japanese);
    a.language = Language::Auto;
    NoteData b = a;
    b.language = Language::English;
    NoteData c = a;
    c.language.reset();
    english.notes = {a, b, c};
    // A track with an explicit language keeps it, even if the lyrics read otherwise. Only a note
    // set to Auto is resolved, here to Japanese from its syllables. An unset note follows the
    // track and stays unset, and an explicit English is kept although it equals the track's.
    english.normalize_after_load();
    EXPECT_EQ(english.language, Language::English);
    EXPECT_EQ(english.notes[0].language, Language::Japanese);
    EXPECT_EQ(english.notes[1].language, Language::English);
    EXPECT_FALSE(english.notes[2].language.has_value());
}

TEST(ModelLyrics, ResyllabifyKeepsTypedAndImportedSyllables) {
    TrackData t;
    t.language = Language::Japanese;
    NoteData derived;
    derived.lyric = "a";
    derived.syls = lyric_to_syllables("a", Language::English);
    NoteData typed = derived;
    typed.ph_manual = true;
    NoteData imported = derived;
    imported.syls = {syl({"q"}, "a")};
    t.notes = {derived, typed, imported};
    // The languages run parallel to the indices and say how each note was read before. A note is
    // read again only if its syllables match that old reading: "AH" becomes the Japanese "a",
    // while the imported "q" syllable matches nothing and stays. The typed note stays because of
    // ph_manual, even though its syllables do match. Index 7 has no note and is ignored.
    t.resyllabify_notes({0, 1, 2, 7}, {Language::English, Language::English, Language::English, Language::English});
    EXPECT_EQ(t.notes[0].syls, (std::vector<SylData>{syl({}, "a")}));
    EXPECT_EQ(t.notes[1].syls, derived.syls);
    EXPECT_EQ(t.notes[2].syls, imported.syls);
}

}  // namespace

// The two scroll texts of the intro. Each line holds exactly 72 characters; the prose runs
// on from line to line, so words break wherever a line ends.

#include "assets/assets.h"

namespace assets {

// Opens with a window's width of blanks, so the welcome enters from the right; the
// prose stops at character 16 of line 12, and the blanks after it keep the window empty
// for the last frames of its phase.
const ScrollText ColourScrollText = {
    "                                                  Welcome to KOV pack 07",
    "93, the July 1993 release of the Knights of Vision! Grab a cold drink an",
    "d sit back: when this intro is over, the presenter lets you view the mem",
    "ber list, the site list and the news files of the pack, one at a time, w",
    "ith the cursor and page keys to scroll and Esc to get back to the menu. ",
    "This month brings forty-three new pieces of ANSI, ASCII and VGA art from",
    " sixteen members, two brand new artists, a new world headquarters and tw",
    "o fresh tunes by Crystal-K: Drowned Clock for the intro and Low Tide for",
    " the reader. But first hold on to your keyboard: in a moment this little",
    " line makes way for the big font scroller, built from nothing but block ",
    "characters by Null Pointer. So keep your eyes on the top of the screen, ",
    "here it comes...                                                        ",
    "                                                                        ",
    "                                                                        ",
};

// Only characters with a big glyph, blanks and one colon. The first line opens with
// eleven blanks so the first glyph scrolls in from an empty band, and the last line
// ends in blanks: the gap before the text comes round again.
const ScrollText FontScrollText = {
    "           hello and welcome to the big scroller! this is null pointer, ",
    "the coder of KOV, with a few words about this little intro. every letter",
    " you see is drawn with block characters, seven columns wide and five row",
    "s tall, and fed in one column per frame... no graphics mode, no tricks, ",
    "just the good old text screen, the way it was meant to be. the pack is a",
    " big one this month, so take your time in the reader and check the news ",
    "file for what has been going on. a big thank you to crystal-k for the mu",
    "sic and to hexane and spectrax for the logo and the fonts. greetings: am",
    "ber circuit - dotmatrix - inkwell - lowband - moth and flame - nightjar ",
    "- paper tigers - quarter moon - static garden - the eighth row - the ink",
    " brigade - violet hour - and all the sysops who carry our packs. want to",
    " join KOV? read the nfo file and upload your work to one of our boards. ",
    "that's all from me for now... the text is about to wrap around, so press",
    " any key to leave, or stay and read it all again!                       ",
};

}  // namespace assets

// What the word-under-the-pointer roads look for on the screen: the highlight's
// outline colour, drawn 3 px outside the text's box, found within 2 px.
export const outlineColour: [number, number, number] = [182, 240, 0];
export const outlineMargin = 3;
export const outlineTolerancePx = 2;

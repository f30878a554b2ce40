// The reference marks: "n" then x/y/z arms the axis's search; at the sample
// that sees its mark the master position becomes `ref_position` exactly (or,
// taught, `ref_position` becomes the master position there), and the axis
// row shows "R" at column 1 until the program ends.
#pragma once

// The "n" key's question and the start of the search.
void reference_question();
// Arms the search of axis 1-3 (`teach`: the mark sets `ref_position`).
// False when the axis has no reference line.
bool start_reference(int number, bool teach);
// Arms every axis that has a reference line (the restore question's "r").
void start_all_references();
// While a search runs: Esc cancels it, "s" makes it teach. Answers whether
// the key was taken.
bool reference_key(int key);
bool reference_searching();
// Each readout pass, before the positions are taken: applies the marks the
// samplers saw. Answers true when the frame is to be drawn again.
bool reference_pass();
// The "R" marks and, while a search runs, its prompt.
void draw_reference_cells();
// Moves an axis's master position by `shift` with its backlash value and
// history alike, so that the compensation goes on as if it had counted
// there. The caller holds the handler off.
void shift_master(int number, long double shift);

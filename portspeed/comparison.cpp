/*
 * Holds the rates of the reference machines, and a row of zeros for this PC, twice: as constants
 * and as a writable table that starts out equal to them. A reset puts the constants back.
 */
#include <cstring>

#include "portspeed/results.h"

namespace {

// Reference names end with the pointer 0x10, this PC's with a blank.
const ComparisonEntry initial_table[kComparisonEntries] = {
    {23, 46, 196, 0, "PC/XT\x10", "IBM PC/XT"},
    {61, 112, 933, 0, "386sx/16\x10", "Standard Microsystems"},
    {82, 165, 746, 0, "386sl/25\x10", "Dell NL25 Laptop (SL Chip)"},
    {105, 195, 926, 0, "286/12\x10", "Compaq Portable III"},
    {142, 297, 787, 0, "DellDx50\x10", "Dell Dimension 486dx50"},
    {125, 248, 994, 0, "486dx/33\x10", "Clone ISA 486/33"},
    {147, 298, 951, 0, "486dx2/66\x10", "Clone VLB/ISA 486/66"},
    {0, 0, 0, 0, "This System ", "  ***    THIS SYSTEM    ***  "},
};

}  // namespace

ComparisonEntry comparison_table[kComparisonEntries] = {
    initial_table[0], initial_table[1], initial_table[2], initial_table[3],
    initial_table[4], initial_table[5], initial_table[6], initial_table[7],
};

// Overwrites the rows in place, so pointers to them stay valid while any changed values are lost.
void comparison_table_reset() {
  std::memcpy(comparison_table, initial_table, sizeof comparison_table);
}

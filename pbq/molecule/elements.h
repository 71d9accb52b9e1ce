// Element classes of atoms, one character per atom, and the radius of each
// class. The codes are stored in a molecule as its element codes.
//
// Codes: H hydrogen, C carbon, N nitrogen (also selenium), O oxygen,
// P phosphorus, S sulphur, F fluorine, K potassium, B boron, M magnesium and
// other M names, Z zinc, L chlorine, u copper, T other names beginning with L,
// R bromine, E iron, I silicon, A manganese, U unknown.
#pragma once

namespace pbq {

// The element code of an atom name from its first two characters.
char element_code_of_name(char first, char second);

// Fills the element radius table (256 entries indexed by the code byte);
// idempotent, and done on first use by element_radius.
void init_element_radii();

// Radius of an element code: 1.7 C; 1.0 H and 1..4; 1.65 N; 1.6 O; 1.2 F;
// 0.0 Z; 1.9 for every other byte. Any byte value is a valid index.
float element_radius(char code);

// Element codes from the atom names of a molecule, stored in the molecule.
// 1, or 0 when the molecule has no atom names; -1 for an unknown handle.
int assign_elements_by_name(int molecule);
int assign_elements(int molecule);

// Radii from the element codes (assigned from the names first when the
// molecule has none), stored in the molecule. 1; 0 when the atom count is 0
// or unset, or when the molecule has neither element codes nor atom names;
// -1 for an unknown handle.
int assign_radii_by_element(int molecule);

}  // namespace pbq

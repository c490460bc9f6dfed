// The pages' bodies come with the track list and inspector work; until then
// each page shows its title alone.
#include "inspector/pages.h"

void draw_note_page(InspectorState&, InspectorContext&) {}
void draw_expression_page(InspectorState&, InspectorContext&) {}
void draw_tuning_page(InspectorState&, InspectorContext&) {}

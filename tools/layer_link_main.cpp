// The layer link check's entry: each layer_link_* program is this and every object of one layer, linked
// against the layers below only, so a symbol the layer takes from a higher one fails the link. Never run.
int main() { return 0; }

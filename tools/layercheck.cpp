// Linked with one layer's whole library and only the layers it may use: the link fails when the layer
// calls into a layer it does not link.
int main()
{
    return 0;
}

/*
 * Supplies a compile-time table of reference results: five single-precision inputs in each row,
 * then the double-precision value and its error bound. The numbers are hexadecimal floating-point
 * literals, which name the binary value itself, so no decimal rounding comes between the stored
 * figure and the one compared with it. A test that walks the table has to pass the inputs on as
 * floats, because the results belong to those rounded inputs and not to the decimals they
 * resemble.
 */
#pragma once
// Converged values as computed point by point, each term integrated over E
// at its own primary energy, before the integrals were taken once per
// parameter set: W, Eo, Ef, phase, Ep, then K and its error bound. One K
// near phase 180, whose old scale factor missed by more than its bound, is the
// exact value instead.
namespace zelvor::fixtures {

// An aggregate filled by position, so the member order is the column order of the table. Swapping
// two of the float members would still compile and would silently attach each result to the wrong
// inputs.
struct PerPointValue {
  float W, Eo, Ef, phase, Ep;
  // K may be negative, and the bound belongs to its own row: the bounds run from about 7e-16 to
  // about 6e-7, so no single tolerance suits the whole table.
  double K, error;
};

// The first row reads W 12.04, Eo 100, Ef 7.04, phase 12, Ep 100, with K about -0.117 and a bound
// of about 2.4e-11. The array length follows from the rows, so adding one needs no count changed,
// and inline keeps a single table however many sources include the header. A new row needs all 13
// hexadecimal digits of its doubles, or the last bits are lost.
inline constexpr PerPointValue kPerPointValues[] = {
    {0x1.8147aep+3f, 0x1.9p+6f, 0x1.c28f5cp+2f, 0x1.8p+3f, 0x1.9p+6f, -0x1.dfe483526c9aep-4, 0x1.abeeb4e6d346fp-36},
    {0x1.8147aep+3f, 0x1.9p+6f, 0x1.c28f5cp+2f, 0x1.8p+3f, 0x1.f4p+9f, 0x1.a23def21876f1p-1, 0x1.4c7a7f8b5223fp-40},
    {0x1.8147aep+3f, 0x1.9p+6f, 0x1.c28f5cp+2f, 0x1.8p+3f, 0x1.388p+14f, 0x1.6cfbcfee335efp-4, 0x1.8abe235636f13p-45},
    {0x1.8147aep+3f, 0x1.2p+3f, 0x1.c28f5cp+2f, 0x1.8p+3f, 0x1.f4p+9f, -0x1.751568912cafcp+1, 0x1.75238dd7fb5ddp-36},
    {0x1.4p+2f, 0x1.2cp+8f, 0x1.8p+1f, 0x1.68p+5f, 0x1.f4p+8f, 0x1.8d9e9eda1f405p-1, 0x1.1e35073317b51p-42},
    {0x1.4p+3f, 0x1.4p+5f, 0x1.3p+3f, 0x1.ep+4f, 0x1.2cp+8f, 0x1.f1c0289332176p-4, 0x1.49a9ab6e6cc28p-36},
    {0x1.8147aep+3f, 0x1.9p+6f, 0x1.2cp+7f, 0x1.ep+5f, 0x1.f4p+10f, -0x1.6b64e1c3868c7p+0, 0x1.192f27396a191p-43},
    {0x1.8147aep+3f, 0x1.9p+6f, 0x1.c28f5cp+2f, 0x1.68p+6f, 0x1.9p+5f, 0x1.23475d12a6e94p-1, 0x1.ba7567355247bp-39},
    {0x1.8147aep+3f, 0x1.9p+6f, 0x1.c28f5cp+2f, 0x1.67fae2p+7f, 0x1.388p+11f, 0x1.542a30abd618dp+19, 0x1.3a1a695ccf712p-21},  // K exact (exact_values.py): the old one erred by the phase's rounding
    {0x1p+2f, 0x1.f4p+9f, 0x1p+1f, 0x1.18p+6f, 0x1.4p+2f, -0x1.62304a01e097ap+4, 0x1.9c1ecce23c752p-34},
    {0x1.4p+4f, 0x1.9p+4f, 0x1.3e6666p+4f, 0x1.ep+3f, 0x1.388p+16f, 0x1.b73a41c7713d7p-9, 0x1.4183b104494ddp-37},
    {0x1.0006b6p+4f, 0x1.bb7628p+7f, 0x1.ce01f6p+3f, 0x1.0f6c72p+5f, 0x1.787714p+11f, 0x1.948672a147a03p-3, 0x1.88ecbda42d63ap-42},
    {0x1.261038p+3f, 0x1.74b958p+7f, 0x1.24d146p+1f, 0x1.3ea47ep+6f, 0x1.45a76p+9f, 0x1.947598bd48a6bp-5, 0x1.82b2a529e7dbbp-46},
    {0x1.7635dap+2f, 0x1.465838p+5f, 0x1.2dc30cp+1f, 0x1.40c90cp+5f, 0x1.44678cp+11f, 0x1.a056bb05a6563p-6, 0x1.4d382ee528437p-46},
    {0x1.9e4568p+3f, 0x1.23f38p+7f, 0x1.5a1f04p-1f, 0x1.0ea0cp+7f, 0x1.14a4e8p+12f, 0x1.46f9acd0349ecp-9, 0x1.94a9bdf8310eep-51},
    {0x1.aa9d9cp+4f, 0x1.fb03b8p+4f, 0x1.11593ep+3f, 0x1.5d709ep+7f, 0x1.39e202p+10f, -0x1.96bd8217fb9f4p-7, 0x1.040dbce131aa3p-41},
    {0x1.d5fd78p+4f, 0x1.ddaee8p+7f, 0x1.7cf778p+4f, 0x1.0defa8p+7f, 0x1.a0b1ecp+7f, 0x1.0c64a23b04f8ep-5, 0x1.027a5d91d0507p-38},
    {0x1.3185dap+3f, 0x1.0a0f4cp+7f, 0x1.79cc7p+1f, 0x1.5974e6p+6f, 0x1.96eb48p+10f, 0x1.9a5eb4af26c13p-6, 0x1.587d8e69d02c6p-47},
    {0x1.328c86p+4f, 0x1.c09da6p+7f, 0x1.6e75eep+1f, 0x1.0f2e6ap+7f, 0x1.6344d2p+4f, 0x1.553968d1828f3p+3, 0x1.55ad99681f7c2p-38},
    {0x1.c52a46p+4f, 0x1.53e988p+6f, 0x1.417ap+2f, 0x1.361b42p+5f, 0x1.d1f882p+10f, -0x1.100f6f102ef4ap-9, 0x1.dd8bbd0a55008p-48},
    {0x1.618accp+3f, 0x1.23bbfp+7f, 0x1.266ea6p+3f, 0x1.39e23ep+7f, 0x1.0120dcp+10f, 0x1.848152175969cp-1, 0x1.566f68284cfe7p-40},
    {0x1.908a6cp+4f, 0x1.e30c74p+6f, 0x1.16cd92p+4f, 0x1.132ab2p+7f, 0x1.a2a904p+4f, 0x1.48f7f6c9bef9p+1, 0x1.4e34fc64ecb6ap-34},
    {0x1.24b8e6p+4f, 0x1.c45614p+7f, 0x1.869034p+1f, 0x1.53d638p+6f, 0x1.09d8ep+8f, 0x1.296b4fc6370f2p-10, 0x1.7a0643d7f15bap-45},
    {0x1.91ade2p+4f, 0x1.323ba8p+8f, 0x1.77ede2p+3f, 0x1.8707c2p+4f, 0x1.5dfb58p+9f, 0x1.07eaf27d6ce2cp-3, 0x1.b2af68ce066ccp-42},
    {0x1.0e42b4p+4f, 0x1.d2b2cap+7f, 0x1.394e6p+3f, 0x1.5a91cep+7f, 0x1.b7b33ep+11f, 0x1.fac0c5c9dc6a6p+0, 0x1.09928e7d770f1p-40},
    {0x1.404ff2p+4f, 0x1.c371fap+6f, 0x1.619576p+3f, 0x1.b3e61cp+4f, 0x1.23c88p+7f, 0x1.b4c0fff58f5c9p-7, 0x1.c04561ceafcccp-39},
    {0x1.fe85e4p+2f, 0x1.2b443ep+8f, 0x1.020b1ep+2f, 0x1.134ce8p+0f, 0x1.2a58c4p+9f, 0x1.071cdfb4e5a4fp+9, 0x1.d08f6b86d4627p-33},
    {0x1.e04674p+3f, 0x1.4d4786p+7f, 0x1.b5214ep+3f, 0x1.950beap+2f, 0x1.f17e56p+11f, 0x1.c6a58d534e831p+1, 0x1.2b820bea8aff1p-37},
    {0x1.f5583ap+3f, 0x1.aee0d6p+5f, 0x1.8b6046p+3f, 0x1.f9cfep+6f, 0x1.09235ep+7f, 0x1.22cd5633472ap-6, 0x1.25d617ba59f33p-38},
    {0x1.ee486p+2f, 0x1.16a18ep+6f, 0x1.df0fp-1f, 0x1.148c82p+7f, 0x1.ca5568p+10f, 0x1.583399dde01fdp-7, 0x1.9f09e11faf17cp-48},
};

}  // namespace zelvor::fixtures

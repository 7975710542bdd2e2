#!/usr/bin/env python3
"""The exact converged coefficients stored in tests/support/ConvergedExact.h.

Not run by the tests: it wrote their table. Each value is the closed form of
the coefficient taken in 60-digit decimal arithmetic, with nothing from the
program: the parameters are the floats' exact values, the algorithm's pi is
the double nearest 3.1415926 (exactly), every other constant is the exact
rational, and each term integral over [W, Eo] is a composite Gauss-Legendre
rule in t = ln|E - Ef| whose panels are doubled until two rules agree to
1e-30 relative. sin and cos are Taylor series after reducing the argument
by a 120-digit pi, so phases up to the largest float are reduced exactly.

    python3 tests/model/exact_values.py
"""
import struct
from decimal import Decimal as D, getcontext, localcontext
from fractions import Fraction

getcontext().prec = 60

PI = D("3.14159265358979323846264338327950288419716939937510582097494459230781640628620899"
       "862803482534211706798214808651328230664709384460955058223172535940812848111745028")


def exact(x):
    """A double's (or a float's widened) exact value."""
    f = Fraction(x)
    return D(f.numerator) / D(f.denominator)


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


KPI = exact(3.1415926)


def reduce(x):
    """x modulo 2 pi, in (-pi, pi]."""
    with localcontext() as c:
        c.prec = 160
        two = 2 * PI
        k = (x / two).to_integral_value()
        r = x - k * two
    return +r


def sin(x):
    x = reduce(x)
    with localcontext() as c:
        c.prec += 10
        term, s, n = x, x, 1
        while abs(term) > D(10) ** -(c.prec + 5):
            term = -term * x * x / ((n + 1) * (n + 2))
            s += term
            n += 2
    return +s


def cos(x):
    x = reduce(x)
    with localcontext() as c:
        c.prec += 10
        term, s, n = D(1), D(1), 0
        while abs(term) > D(10) ** -(c.prec + 5):
            term = -term * x * x / ((n + 1) * (n + 2))
            s += term
            n += 2
    return +s


def legendre(n):
    """Gauss-Legendre nodes and weights on [-1, 1] by Newton's method."""
    import math
    nodes = []
    for i in range(1, n + 1):
        x = D(math.cos(math.pi * (i - 0.25) / (n + 0.5)))
        for _ in range(100):
            p0, p1 = D(1), x
            for k in range(2, n + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            dp = n * (x * p1 - p0) / (x * x - 1)
            dx = p1 / dp
            x -= dx
            if abs(dx) < D(10) ** -58:
                break
        p0, p1 = D(1), x
        for k in range(2, n + 1):
            p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
        dp = n * (x * p1 - p0) / (x * x - 1)
        nodes.append((x, 2 / ((1 - x * x) * dp * dp)))
    return nodes


RULE = legendre(24)
S3, S11 = D(3).sqrt(), D(11).sqrt()


def integrand(E, W, Ef, Ep):
    """sum over l of (-1)^l (2l + 1) / 2 Ll(E) Il(E) / (E - Ef)^2."""
    F = Ef * Ef.sqrt()
    x = (E / W).ln()
    L0 = (E - W) ** 2 / (2 * E * W)
    L1 = ((W * W + 3 * E * E) / (E * E.sqrt() * W.sqrt()) - 4) / 3
    L2 = ((E * E - 2 * W * E + 3 * W * W) / (E * E) - 4 * (W / E).sqrt() * cos(S3 / 2 * x + KPI / 3)) / 8
    L3 = (W / E) ** D("1.5") / 2 * (2 / S11 * (E / W).sqrt() * sin(S11 / 2 * x) - (E - W) / E)
    I0 = D(8) / 3 * F
    I1 = D(8) / 15 * F * (5 * E - 2 * Ef) / (E * Ep).sqrt()
    I2 = D(4) / 105 * F * (105 * E * E - 35 * (3 * Ef + Ep) * E + 3 * Ef * (7 * Ep + 12 * Ef)) / (E * Ep)
    P = (525 * E ** 3 - 315 * (3 * Ef + Ep) * E * E + 9 * Ef * (49 * Ep + 80 * Ef) * E
         - 20 * Ef * Ef * (9 * Ep + 10 * Ef))
    q = E * Ep
    I3 = D(4) / 315 * F * P / (q * q.sqrt())
    S = L0 * I0 / 2 - D(3) / 2 * L1 * I1 + D(5) / 2 * L2 * I2 - D(7) / 2 * L3 * I3
    return S / (E - Ef) ** 2


def weighted_sum(W, Eo, Ef, Ep):
    """S = sum of the weighted term integrals over [W, Eo], in t = ln|E - Ef|."""
    sign = 1 if W > Ef else -1
    ta, tb = abs(W - Ef).ln(), abs(Eo - Ef).ln()

    def rule(panels):
        h = (tb - ta) / panels
        total = D(0)
        for k in range(panels):
            c = ta + h * (k + D("0.5"))
            for x, w in RULE:
                t = c + h / 2 * x
                d = sign * t.exp()
                total += w * h / 2 * integrand(Ef + d, W, Ef, Ep) * d
        return total

    panels = 4
    last = rule(panels)
    while True:
        panels *= 2
        now = rule(panels)
        if abs(now - last) <= D("1e-30") * abs(now):
            return now
        last = now


def coefficient(W, Eo, Ef, phase, Ep):
    """The converged coefficient for float parameters."""
    W, Eo, Ef, phase, Ep = (exact(f32(v)) for v in (W, Eo, Ef, phase, Ep))
    S = D(0) if W == Eo else weighted_sum(W, Eo, Ef, Ep)
    s = sin(phase * KPI / 180)
    lamo = D("0.47e-7") / (s * s * Ef.sqrt() * (1 - 7 * Ef / (5 * Eo)))
    return D(10) ** 8 * 88 * S * lamo / Ep


CASES = [
    # W, Eo, Ef, phase, Ep
    ("defaults", 12.04, 100, 7.04, 12, 100),
    ("defaults at 1000 eV", 12.04, 100, 7.04, 12, 1000),
    ("phase near 180", 11, 120, 6.5, 179.99, 2500),
    ("phase near 360", 19.0822392, 155.847595, 2.81147122, 359.999908, 48390.6758),
    ("phase 1.7e15", 12.04, 100, 7.04, 1.7e15, 100),
    ("phase 1e16", 12.04, 100, 7.04, 1e16, 1000),
    ("phase 8.841997e17", 12.04, 100, 7.04, 8.841997e17, 100),
    ("phase 1e19", 12.04, 100, 7.04, 1e19, 1000),
    ("phase 3e38", 12.04, 100, 7.04, 3e38, 1000),
    ("pole 1e-2 below W", 7.05, 100, 7.04, 12, 100),
    ("pole 1e-4 below W", 7.0401, 100, 7.04, 12, 100),
    ("pole 1e-6 below W", 7.040001, 100, 7.04, 12, 1000),
    ("pole one float below W", 7.0400005, 100, 7.04, 12, 100),
    ("pole 0.0046 above Eo", 14.1257944, 17.7081833, 17.7128239, 54.9933395, 394.106323),
    ("pole 1.1 meV below W, long sweep", 8.234352, 85.84694, 8.233236, 45.859287, 130.18927),
    ("Eo below W", 12.04, 10, 7.04, 12, 200),
    ("Eo below W at 1000 eV", 12.04, 10, 7.04, 12, 1000),
]

def shortest(x):
    """The shortest decimal that reads back as the same float."""
    if x == int(x) and abs(x) < 1e7:
        return f"{int(x)}.0"
    for digits in range(1, 10):
        t = f"{x:.{digits}g}"
        if f32(float(t)) == f32(x):
            return t if ("." in t or "e" in t) else t + ".0"
    return repr(f32(x))


if __name__ == "__main__":
    for name, *args in CASES:
        K = coefficient(*args)
        print(f'    {{"{name}", {", ".join(shortest(a) + "f" for a in args)},\n     {float(K)!r}}},')

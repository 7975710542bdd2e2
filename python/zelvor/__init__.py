"""Zelvor: the coefficient of true secondary electron emission of a solid.

The same computation as the Zelvor form and ``zelvor-cli``, bit for bit,
with NumPy arrays in and out.
"""
from ._zelvor import coefficient, report, sweep

__all__ = ["coefficient", "report", "sweep"]

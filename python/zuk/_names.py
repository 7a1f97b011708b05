"""The metaclass of zuk's record and error types."""


class OwnNames(type):
    """dir() of a class with this metaclass names only the public
    attributes zuk's own classes define: help() lists what dir() names, and
    would otherwise print every method a record type inherits from
    numpy.ndarray (some 2,000 lines each) or an error from its builtin.
    An instance's dir() is left alone, so completion still offers them."""

    def __dir__(cls):
        names = set()
        for klass in cls.__mro__:
            if klass.__module__.split(".")[0] == "zuk":
                names.update(name for name in vars(klass) if not name.startswith("_"))
        return sorted(names)

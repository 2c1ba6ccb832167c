// The run function, setup sequence and command registration live here as
// their parts land.
namespace velquist_lib {}

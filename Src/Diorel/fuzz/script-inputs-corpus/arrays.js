//@input int[] ids = {1,2}
//@input float[] fs = {0.5, 2}
//@input bool[] bs = {true, false}
//@input string[] names = {"a", "b"}
//@input vec2[] points = {{1, 2}, {3, 4}}
//@input Asset.Texture[] textures

// Shaders of the example map.
textures/example/trim
{
	vxe_editorimage textures/example/trim.tga
	tesssize 64
	{
		map textures/example/trim.tga
	}
}

textures/example/crate
{
	surfaceparm detail
	{
		map textures/example/crate.tga
	}
}

textures/common/caulk
{
	surfaceparm nodraw
}

textures/common/origin
{
	surfaceparm nodraw
	surfaceparm origin
}
